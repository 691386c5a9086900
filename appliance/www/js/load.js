// Script of the profile loading form: the chosen profile is loaded or
// deleted by the profile apply page.
function chosen() {
  var f = document.form1;
  if (!f.NAME.value) { alert(f.empty.value); return ''; }
  return f.NAME.value;
}

// The token of this view of the form: the same load sent twice (a double
// click, the answer asked for again) is applied once.
var loadtoken = (function () {
  var b = [], s = '', i;
  if (window.crypto && window.crypto.getRandomValues) b = window.crypto.getRandomValues(new Uint8Array(16));
  else for (i = 0; i < 16; i++) b[i] = Math.floor(Math.random() * 256);
  for (i = 0; i < 16; i++) s += (b[i] < 16 ? '0' : '') + b[i].toString(16);
  return s;
})();

function load() {
  var name = chosen();
  if (name && confirm(document.form1.confirm.value + ' ' + name)) {
    postform('web-profile-apply.wy', null, { act: 'load', NAME: name, tok: loadtoken });
    lockform(document.form1, true);
  }
}

function _delete() {
  var name = chosen();
  if (name && confirm(document.form1.xdelete.value + ' ' + name))
    postform('web-profile-apply.wy', null, { act: 'delete', NAME: name });
}
