// Help texts of the language "pl" (sample).
var helplang = 'pl';
// Komunikaty sprawdzania przed wys³aniem (js/help.js).
var msg_number = 'to nie liczba';
var msg_charset = 'zawiera znaki spoza zestawu znaków strony:';
var msg_long32 = 'd³u¿sze ni¿ 32 znaki';
var msg_limit = 'to nie limit: prêdko¶æ w kB/s, a po niej, je¶li trzeba, B (ograniczony), I (izolowany) i prêdko¶æ gwarantowana';
var msg_address = 'to nie adres (a.b.c.d)';
var msg_hostnr = 'to nie numer komputera (1-254)';
var msg_groupnr = 'to nie numer grupy (258-590)';
