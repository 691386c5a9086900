// Help texts of the language "en" (sample).
var helplang = 'en';
