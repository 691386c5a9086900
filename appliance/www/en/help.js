// Help texts of the language "en" (sample).
var helplang = 'en';
// Messages of the checks before sending (js/help.js).
var msg_number = 'not a number';
var msg_charset = 'holds characters outside the character set of the page:';
var msg_long32 = 'longer than 32 characters';
var msg_limit = 'not a limit: a rate in kB/s, then B (bounded), I (isolated) and a guaranteed rate if wanted';
var msg_address = 'not an address (a.b.c.d)';
var msg_hostnr = 'not a host number (1-254)';
var msg_groupnr = 'not a group number (258-590)';
