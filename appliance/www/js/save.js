// Script of the profile saving form (sample).
function save() {
  var f = document.form1;
  if (!f.PROFILE.value) { f.PROFILE.focus(); return; }
  location.href = 'web-profile-apply.wy?' + formquery(f) + '&save=1';
}
