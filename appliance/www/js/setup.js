// Script of the router and filter pages: sections by name; a section's
// form goes to the apply page of its kind in the body of a POST request
// (its lists hold line feeds).
function loadek() {
  var note = document.FORM0 ? document.FORM0.lastname.value : '';
  shownote(note);
  // A save may have renamed, added or removed hosts: the host list bars of
  // the frameset that opened this window show them anew.
  if (note) reloadbars();
}

function reloadbars() {
  try {
    var w = window.opener ? window.opener.top : null;
    if (!w || w.closed) return;
    var bars = ['imenu', 'omenu'];
    for (var i = 0; i < bars.length; i++) if (w.frames[bars[i]]) w.frames[bars[i]].location.reload();
  } catch (e) { }
}

// The page itself: the router page has the sections CLI, SER and DNAT.
function page2(section) {
  var page = /web-router/.test(location.pathname) ? 'web-router.wy' : 'web-filters.wy';
  location.replace(page + '?page=' + section + getlang());
}

// Host names and limits go to the host apply page, the lists to the list
// apply page.
function setcli() { if (checkform(document.FORM1)) postform('web-setup-apply-a.wy', document.FORM1); }
function setser() { if (checkform(document.FORM2)) postform('web-setup-apply-b.wy', document.FORM2); }
function setdnat() { postform('web-setup-apply-b.wy', document.FORM3); }
function setrall() { postform('web-setup-apply-b.wy', document.FORM1); }
function setsall(incoming) { postform('web-setup-apply-b.wy', incoming ? document.FORM1in : document.FORM1out); }
