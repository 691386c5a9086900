// Script of the host list bar of the out list (sample).
var dir = 'out';
var listframe = 'list2';
document.write('<script language="JavaScript" src="js/hostlist.js"></scr' + 'ipt>');
