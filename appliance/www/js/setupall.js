// Script of the settings page (sample): sections by name; the section's
// fields go to the settings apply page.
function maybename() {
  var name = document.FORMX ? document.FORMX.lastname.value : '';
  if (name) window.status = name;
  var f = document.FORM1;
  if (f) f.onsubmit = function () { location.href = 'web-settings-apply.wy?' + formquery(f) + getlang(); return false; };
}

function page2(section) { location.replace('web-settings.wy?page=' + section + getlang()); }

// A field meant for a number keeps its digits only.
function checknum(field) { field.value = field.value.replace(/[^0-9]/g, ''); }
