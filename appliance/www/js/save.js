// Script of the profile saving form: the current settings are kept under
// the typed name by the profile apply page. Opened with opt 2 (the menu's
// scheduler button) the form is the profile schedule instead: a saved
// profile chosen, with the time of day it is loaded at, and the schedule
// so far (the field cur, one "HH:MM NAME" line each) with a button to take
// an entry out.
function text(name, fallback) { return typeof window[name] == 'string' ? window[name] : fallback; }

function scheduling() { var f = document.form1; return f && f.opt && f.opt.value == '2'; }

function save() {
  var f = document.form1;
  if (!f.PROFILE.value) { f.PROFILE.focus(); return; }
  if (scheduling()) {
    var at = f.AT.value.replace(/^\s+|\s+$/g, '');
    if (!/^([01][0-9]|2[0-3]):[0-5][0-9]$/.test(at)) {
      fieldnote(f.AT, text('txt_sched_time', 'not a time of day (HH:MM)'));
      f.AT.focus();
      return;
    }
    postform('web-profile-apply.wy', null, { act: 'schedule', PROFILE: f.PROFILE.value, AT: at });
    return;
  }
  postform('web-profile-apply.wy', null, { act: 'save', PROFILE: f.PROFILE.value });
}

function unschedule(at) {
  postform('web-profile-apply.wy', null, { act: 'unschedule', AT: at });
}

function schedulerform() {
  if (!scheduling()) return;
  var f = document.form1;
  var cells = document.getElementsByTagName('b');
  if (cells.length) cells[0].firstChild.nodeValue = text('txt_sched_title', 'Profile schedule');
  // The profile is one of the saved ones: typed names are not offered.
  f.PROFILE.readOnly = true;
  var row = f.PROFILE.parentNode.parentNode;
  var tr = document.createElement('tr');
  tr.className = row.className;
  var l = document.createElement('td');
  l.align = 'right';
  l.appendChild(document.createTextNode(text('txt_sched_at', 'Loaded every day at')));
  var c = document.createElement('td');
  c.align = 'left';
  var at = document.createElement('input');
  at.type = 'text';
  at.name = 'AT';
  at.size = 5;
  at.maxLength = 5;
  at.placeholder = 'HH:MM';
  c.appendChild(at);
  tr.appendChild(l);
  tr.appendChild(c);
  row.parentNode.insertBefore(tr, row.nextSibling);
  // The schedule so far.
  var lines = f.cur.value.split('\n'), list = document.createElement('tr');
  list.className = row.className;
  var head = document.createElement('td');
  head.align = 'right';
  head.vAlign = 'top';
  head.appendChild(document.createTextNode(text('txt_sched_list', 'Schedule')));
  var body = document.createElement('td');
  body.align = 'left';
  body.id = 'schedule';
  var n = 0;
  for (var i = 0; i < lines.length; i++) {
    var m = lines[i].match(/^([0-2][0-9]:[0-5][0-9]) (.+)$/);
    if (!m) continue;
    n++;
    body.appendChild(document.createTextNode(m[1] + ' ' + m[2] + ' '));
    var b = document.createElement('input');
    b.type = 'button';
    b.className = 'button';
    b.value = text('txt_sched_remove', 'Remove');
    b.onclick = (function (t) { return function () { unschedule(t); }; })(m[1]);
    body.appendChild(b);
    body.appendChild(document.createElement('br'));
  }
  if (!n) body.appendChild(document.createTextNode(text('txt_sched_none', 'nothing scheduled')));
  list.appendChild(head);
  list.appendChild(body);
  tr.parentNode.insertBefore(list, tr.nextSibling);
}

if (window.addEventListener) window.addEventListener('load', schedulerform);
