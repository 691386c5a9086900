// Script of the main menu (sample): the toolbar opens the pages, the list
// options reload the frameset, the clock runs from the server's time.
var group = '';
var clockstart = null;
var clockzero = null;

function initgroup(g) { group = g; }

function initclock() {
  var f = document.zegar;
  clockzero = new Date(f.YEAR.value, f.MONTH.value - 1, f.DAY.value,
                       f.HOUR.value, f.MINUTE.value, f.SECOND.value);
  clockstart = new Date();
}

function two(n) { return (n < 10 ? '0' : '') + n; }

function startclock() {
  if (!clockzero) return;
  var t = new Date(clockzero.getTime() + (new Date() - clockstart));
  document.zegar.buzia.value = two(t.getHours()) + ':' + two(t.getMinutes()) + ':' + two(t.getSeconds());
  document.zegar.buzia0.value = t.getFullYear() + '-' + two(t.getMonth() + 1) + '-' + two(t.getDate());
  setTimeout('startclock()', 1000);
}

function changeIt(name, file) { if (document.images[name]) document.images[name].src = file; }

function setupall() { openpage('web-settings.wy?page=LAN', 'setup', 760, 600); }
function retup() { openpage('web-router.wy?page=CLI', 'setup', 760, 600); }
function detup() { openpage('web-filters.wy?page=detup', 'setup', 760, 600); }
function iptablesall() { openpage('web-firewall-status.wy', 'status', 760, 600); }
function tcall() { openpage('web-tc-status.wy', 'status', 760, 600); }
function servicesall() { openpage('web-services.wy', 'status', 760, 600); }
function pass() { openpage('web-password.wy', 'form', 480, 260); }
function load() { openpage('web-profile-load.wy', 'form', 480, 360); }
function save() { openpage('web-profile-save.wy', 'form', 480, 360); }
// A profile for the scheduler is saved like any other, marked by opt 2.
function sche() { openpage('web-profile-save.wy?opt=2', 'form', 480, 360); }
function update() { openpost('web-update.wy', 'form', 480, 300); }

// The options of one list as request fields; s is '' (left) or '_' (right).
function listopts(p, s) {
  var f = document.zegar, r = 0;
  var radios = f['rbox' + s];
  for (var i = 0; i < radios.length; i++) if (radios[i].checked) r = radios[i].value;
  return '&' + p + 'flat=' + (f['flatbox' + s].checked ? 2 : 1) +
         '&' + p + 'active=' + (f['allbox' + s].checked ? 2 : 1) +
         '&' + p + 'refr=' + r + '&' + p + 'pause=' + (f['refbox' + s].checked ? 2 : 1);
}

// The column widths now shown, from the frameset's own address.
function widths() {
  var m = parent.location.search.match(/[?&]left=(\d+)&right=(\d+)/);
  return m ? '&left=' + m[1] + '&right=' + m[2] : '';
}

function reframe(lng, w) {
  parent.location = 'web-frames.wy?lang=' + lng + w + listopts('l', '') + listopts('r', '_') +
                    '&group=' + encodeURIComponent(group);
}

function reload1() { reframe(lang, widths()); }
function reload2() { reframe(lang, widths()); }
function lrplus(l, r) { reframe(lang, '&left=' + l + '&right=' + r); }
function langie(code) { reframe(code, widths()); }
