// Script of the live page (sample): refreshes itself every ten seconds
// while its check box is ticked.
var clock = null;

function startclock() { clock = setTimeout('if (document.FORM1.refbox.checked) reload1(); else startclock();', 10000); }
function refbox0() { if (clock) clearTimeout(clock); clock = null; }
function reload1() { location.reload(); }
