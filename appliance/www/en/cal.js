// Calendar names of the language "en" (sample).
var callang = 'en';
