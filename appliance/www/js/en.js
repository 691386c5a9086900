// Texts of the page scripts in the language "en" (sample).
var textlang = 'en';
