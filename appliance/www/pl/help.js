// Help texts of the language "pl" (sample).
var helplang = 'pl';
