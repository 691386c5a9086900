// Script of the settings page: sections by name; the section's fields go
// to the settings apply page in the body of a POST request.
function maybename() {
  shownote(document.FORMX ? document.FORMX.lastname.value : '');
  var f = document.FORM1;
  if (f) f.onsubmit = function () { if (checkform(f)) postform('web-settings-apply.wy', f); return false; };
}

function page2(section) { location.replace('web-settings.wy?page=' + section + getlang()); }

// A field meant for a number: anything else is said beside it.
function checknum(field) { checkfield(field); }
