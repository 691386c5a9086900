// Texts of the page scripts in the language "pl" (sample).
var textlang = 'pl';
// Harmonogram profili (js/save.js).
var txt_sched_title = 'Harmonogram profili';
var txt_sched_at = 'Wczytywany codziennie o';
var txt_sched_list = 'Harmonogram';
var txt_sched_remove = 'Usuñ';
var txt_sched_none = 'nic nie zaplanowano';
var txt_sched_time = 'to nie godzina (GG:MM)';
