// Texts of the page scripts in the language "pl" (sample).
var textlang = 'pl';
