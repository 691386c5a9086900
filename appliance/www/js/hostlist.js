// Host list bars of both lists (sample): the selected host and the views
// of it. The bar's own script names the direction and its list frame.
var ip = '*';

function selip(sel) { ip = sel.value; }

// The object of the views: an address for a host of the network, the bare
// number for a group or class; the router when all hosts are selected.
function object() {
  var n = (ip == '*') ? adr : ip;
  return (parseInt(n, 10) > 254) ? n : sub + n;
}

// The live view in the list frame below, or in a window of its own.
function live1() {
  parent.frames[listframe].location = 'web-live.wy?X=' + object() + '&Y=' + dir + langquery();
}
function live() { openpage('web-live.wy?X=' + object() + '&Y=' + dir, 'live', 640, 480); }
function details() { openpage('detailsx.wy?X=' + object() + '&Y=' + dir, 'live', 640, 480); }
function setup() { openpage('web-router.wy?page=CLI', 'setup', 760, 600); }
function print() { openpage('web-report.wy', 'report', 760, 600); }
// The graphs of every host, and the small graph of the selected one.
function all() { openpage('web-rrd-x.wy', 'graph', 760, 600); }
function mini() { openpage('web-rrd-ajax.wy?X=' + object(), 'graph', 760, 600); }
