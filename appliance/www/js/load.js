// Script of the profile loading form (sample).
function chosen() {
  var f = document.form1;
  if (!f.NAME.value) { alert(f.empty.value); return ''; }
  return f.NAME.value;
}

function load() {
  var name = chosen();
  if (name && confirm(document.form1.confirm.value + ' ' + name))
    location.href = 'web-profile-apply.wy?NAME=' + encodeURIComponent(name) + getlang();
}

function _delete() {
  var name = chosen();
  if (name && confirm(document.form1.xdelete.value + ' ' + name))
    location.href = 'web-profile-apply.wy?NAME=' + encodeURIComponent(name) + '&opt=3' + getlang();
}
