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
  if (langcode()) add('lang', langcode());
  document.body.appendChild(f);
  f.submit();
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
