// Calendar names of the language "pl" (sample).
var callang = 'pl';
