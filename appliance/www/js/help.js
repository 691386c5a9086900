// Shared by every page.

// The language suffix of the next request, also on pages without the
// page's own getlang() (the host list bars): taken from the address.
function langquery() {
  if (typeof getlang == 'function') return getlang();
  var m = location.search.match(/[?&]lang=([a-z]+)/);
  return m ? '&lang=' + m[1] : '';
}

// Help on a topic (and a section of it), in a window of its own.
function help(topic, section) {
  var url = 'help.html?topic=' + encodeURIComponent(topic);
  if (section) url += '&section=' + encodeURIComponent(section);
  window.open(url + langquery(), 'help', 'width=480,height=360,scrollbars=yes');
}

// A page of the interface in the window named `name`, sized w x h.
function openpage(url, name, w, h) {
  var sep = url.indexOf('?') < 0 ? '?' : '&';
  var win = window.open(url + sep + langquery().substring(1), name,
                        'width=' + w + ',height=' + h + ',scrollbars=yes,resizable=yes');
  if (win) win.focus();
}

// The page `url` in the window named `name`, asked by a POST from this
// site (the pages that change the appliance take nothing else).
function openpost(url, name, w, h) {
  var win = window.open('', name, 'width=' + w + ',height=' + h + ',scrollbars=yes,resizable=yes');
  var f = document.createElement('form');
  f.method = 'post';
  f.action = url;
  f.target = name;
  f.style.display = 'none';
  var code = langcode();
  if (code) {
    var e = document.createElement('input');
    e.type = 'hidden';
    e.name = 'lang';
    e.value = code;
    f.appendChild(e);
  }
  document.body.appendChild(f);
  f.submit();
  document.body.removeChild(f);
  if (win) win.focus();
}

// Calls fn(name, value) for each field of a form that a submission sends:
// named fields, checked boxes and radio buttons only, buttons left out.
function eachfield(form, fn) {
  for (var i = 0; i < form.elements.length; i++) {
    var e = form.elements[i];
    if (!e.name || e.type == 'submit' || e.type == 'reset' || e.type == 'button') continue;
    if ((e.type == 'checkbox' || e.type == 'radio') && !e.checked) continue;
    fn(e.name, e.value);
  }
}

// The fields of a form as a query string.
function formquery(form) {
  var q = [];
  eachfield(form, function (name, value) {
    q.push(encodeURIComponent(name) + '=' + encodeURIComponent(value));
  });
  return q.join('&');
}

// The language code of the page ("" when it has none).
function langcode() {
  var m = langquery().match(/lang=([a-z]+)/);
  return m ? m[1] : '';
}

// Sends the fields of `form` (as formquery takes them) and those of `extra`
// to the page `action` in the body of a POST request, never in the address:
// lists with line feeds pass the web server, and passwords stay out of its
// access log. The language travels as the field "lang".
function postform(action, form, extra) {
  var f = document.createElement('form');
  f.method = 'post';
  f.action = action;
  f.style.display = 'none';
  function add(name, value) {
    var e = document.createElement('textarea');
    e.name = name;
    e.value = value;
    f.appendChild(e);
  }
  if (form) eachfield(form, function (name, value) { if (name != 'lang') add(name, value); });
  for (var k in extra || {}) add(k, extra[k]);
  // A page whose form has no field for it carries the token the site issued
  // for it on an element of its own (data-tok); the save needs it.
  var t = document.querySelector('[data-tok]');
  if (t && !(extra && 'tok' in extra) && !(form && form.tok)) add('tok', t.getAttribute('data-tok'));
  if (langcode()) add('lang', langcode());
  document.body.appendChild(f);
  if (form) lockform(form, true);
  f.submit();
}

// lockform(form, on): the form's buttons are off while its save is sent and
// applied, so a second click does not send it again; a page shown again
// from the history (Back) has them on.
function lockform(form, on) {
  for (var i = 0; i < form.elements.length; i++) {
    var e = form.elements[i];
    if (e.type == 'submit' || e.type == 'button') e.disabled = on;
  }
}
window.addEventListener('pageshow', function () {
  for (var i = 0; i < document.forms.length; i++) lockform(document.forms[i], false);
  showrefused();
});

// showrefused(): the refusals of the last save of this page's forms (left
// by the apply page with the address of the page it came from) beside
// their fields.
function showrefused() {
  var o = null;
  try { o = JSON.parse(sessionStorage.getItem('lsrefused') || 'null'); } catch (e) { return; }
  if (!o || o.u != location.href) return;
  sessionStorage.removeItem('lsrefused');
  for (var name in o.n) {
    var f = document.getElementsByName(name);
    for (var i = 0; i < f.length; i++) if (f[i].form) { fieldnote(f[i], o.n[name]); break; }
  }
}

// Shows the note that an apply page left for this view (what was saved and
// applied) above the page's content.
function shownote(text) {
  if (!text) return;
  window.status = text;
  var d = document.createElement('div');
  d.className = 'green';
  d.id = 'note';
  d.style.textAlign = 'center';
  d.appendChild(document.createTextNode(text));
  document.body.insertBefore(d, document.body.firstChild);
}

// ---- Checks before sending: the message stands beside the field --------
// The texts are those of the page's language (LANG/help.js sets msg_*);
// the server checks every value again.

// fieldnote(field, text): the message beside the field ("" removes it).
function fieldnote(field, text) {
  var id = 'note-' + field.name, old = document.getElementById(id);
  if (old) old.parentNode.removeChild(old);
  if (!text) return true;
  var s = document.createElement('span');
  s.id = id;
  s.className = 'red';
  s.appendChild(document.createTextNode(' ' + text));
  field.parentNode.insertBefore(s, field.nextSibling);
  return false;
}

// The label of a field: its data-label, else its name.
function fieldlabel(field) { return field.getAttribute('data-label') || field.name; }

function msg(name, fallback) { return typeof window[name] == 'string' ? window[name] : fallback; }

// Characters the page's character set (ISO-8859-2) cannot carry, in text.
function outsidecharset(text) {
  var bad = text.match(/[^\u0020-\u007e\u00a0\u0104\u02d8\u0141\u00a4\u013d\u015a\u00a7\u00a8\u0160\u015e\u0164\u0179\u00ad\u017d\u017b\u00b0\u0105\u02db\u0142\u00b4\u013e\u015b\u02c7\u00b8\u0161\u015f\u0165\u017a\u02dd\u017e\u017c\u0154\u00c1\u00c2\u0102\u00c4\u0139\u0106\u00c7\u010c\u00c9\u0118\u00cb\u011a\u00cd\u00ce\u010e\u0110\u0143\u0147\u00d3\u00d4\u0150\u00d6\u00d7\u0158\u016e\u00da\u0170\u00dc\u00dd\u0162\u00df\u0155\u00e1\u00e2\u0103\u00e4\u013a\u0107\u00e7\u010d\u00e9\u0119\u00eb\u011b\u00ed\u00ee\u010f\u0111\u0144\u0148\u00f3\u00f4\u0151\u00f6\u00f7\u0159\u016f\u00fa\u0171\u00fc\u00fd\u0163\u02d9]/g);
  return bad ? bad.join(' ') : '';
}

// checkfield(field): the field's value is sound for its kind (a number on
// the settings page; a name or limit line on the router page); otherwise
// the message stands beside it. True when sound.
function checkfield(field) {
  var v = field.value, why = '';
  if (field.getAttribute('onchange') && /checknum/.test(field.getAttribute('onchange'))) {
    if (!/^[0-9]*$/.test(v)) why = msg('msg_number', 'not a number');
  } else if (field.name == 'newaddr') {
    if (v != '' && !/^((25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])\.){3}(25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])$/.test(v))
      why = msg('msg_address', 'not an address (a.b.c.d)');
  } else if (field.name == 'newnr') {
    if (v != '' && !(/^[0-9]{1,3}$/.test(v) && v >= 1 && v <= 254)) why = msg('msg_hostnr', 'not a host number (1-254)');
  } else if (field.name == 'newgroup') {
    if (v != '' && !(/^[0-9]{3}$/.test(v) && v >= 258 && v <= 590)) why = msg('msg_groupnr', 'not a group number (258-590)');
  } else if (/^(N[0-9]+|newname|newgname)$/.test(field.name)) {
    var bad = outsidecharset(v);
    if (bad) why = msg('msg_charset', 'holds characters outside the character set of the page:') + ' ' + bad;
    else if (v.length > 32) why = msg('msg_long32', 'longer than 32 characters');
  } else if (/^([IO][0-9]+|newin|newout|newgin|newgout)$/.test(field.name)) {
    if (v != '' && !/^[0-9]{1,7}( (B|-)?( (I|-)?( [0-9]{0,7})?)?)?$/.test(v))
      why = msg('msg_limit', 'not a limit: a rate in kB/s, then B (bounded), I (isolated) and a guaranteed rate if wanted');
  }
  return fieldnote(field, why ? fieldlabel(field) + ': ' + why : '');
}

// checkform(form): every field checked; the first unsound one gets the focus.
function checkform(form) {
  var first = null;
  for (var i = 0; i < form.elements.length; i++) {
    var e = form.elements[i];
    if (e.type == 'text' && !checkfield(e) && !first) first = e;
  }
  if (first) first.focus();
  return !first;
}
