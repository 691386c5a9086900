// Script of the page "rrd2" (sample).
// Clock of the graph pages (sample): reloads the graph every minute.
var clock = null;
function startclock() { clock = setTimeout("location.reload()", 60000); }
function stopclock() { if (clock) clearTimeout(clock); clock = null; }
