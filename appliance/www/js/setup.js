// Script of the router and filter pages (sample): sections by name; a
// section's form goes to the apply page of its kind.
function loadek() {
  var name = document.FORM0 ? document.FORM0.lastname.value : '';
  if (name) window.status = name;
}

// The page itself: the router page has the sections CLI, SER and DNAT.
function page2(section) {
  var page = /web-router/.test(location.pathname) ? 'web-router.wy' : 'web-filters.wy';
  location.replace(page + '?page=' + section + getlang());
}

function apply(page, form) { location.href = page + '?' + formquery(form) + getlang(); }

// Host names go to the names apply page, the lists to the list apply page.
function setcli() { apply('web-setup-apply-a.wy', document.FORM1); }
function setser() { apply('web-setup-apply-b.wy', document.FORM2); }
function setdnat() { apply('web-setup-apply-b.wy', document.FORM3); }
function setrall() { apply('web-setup-apply-b.wy', document.FORM1); }
function setsall(incoming) { apply('web-setup-apply-b.wy', incoming ? document.FORM1in : document.FORM1out); }
