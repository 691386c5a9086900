// Script of the profile saving form: the current settings are kept under
// the typed name by the profile apply page.
function save() {
  var f = document.form1;
  if (!f.PROFILE.value) { f.PROFILE.focus(); return; }
  postform('web-profile-apply.wy', null, { act: 'save', PROFILE: f.PROFILE.value });
}
