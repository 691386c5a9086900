// Script of the host list bar of the in list (sample).
var dir = 'in';
var listframe = 'list';
document.write('<script language="JavaScript" src="js/hostlist.js"></scr' + 'ipt>');
