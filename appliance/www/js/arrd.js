// Script of the live graph page (sample): its clock reloads the graph.
var clock = null;
function startclock() { clock = setTimeout("location.reload()", 60000); }
function stopclock() { if (clock) clearTimeout(clock); clock = null; }
