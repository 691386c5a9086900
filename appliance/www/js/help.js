// Shared by every page (sample).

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

// The fields of a form as a query string: named fields, checked boxes and
// radio buttons only, buttons left out.
function formquery(form) {
  var q = [];
  for (var i = 0; i < form.elements.length; i++) {
    var e = form.elements[i];
    if (!e.name || e.type == 'submit' || e.type == 'reset' || e.type == 'button') continue;
    if ((e.type == 'checkbox' || e.type == 'radio') && !e.checked) continue;
    q.push(encodeURIComponent(e.name) + '=' + encodeURIComponent(e.value));
  }
  return q.join('&');
}
