// Script of the profile loading form: the chosen profile is loaded or
// deleted by the profile apply page.
function chosen() {
  var f = document.form1;
  if (!f.NAME.value) { alert(f.empty.value); return ''; }
  return f.NAME.value;
}

function load() {
  var name = chosen();
  if (name && confirm(document.form1.confirm.value + ' ' + name)) {
    postform('web-profile-apply.wy', null, { act: 'load', NAME: name });
    lockform(document.form1, true);
  }
}

function _delete() {
  var name = chosen();
  if (name && confirm(document.form1.xdelete.value + ' ' + name))
    postform('web-profile-apply.wy', null, { act: 'delete', NAME: name });
}
