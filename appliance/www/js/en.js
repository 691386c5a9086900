// Texts of the page scripts in the language "en" (sample).
var textlang = 'en';
// The profile schedule (js/save.js).
var txt_sched_title = 'Profile schedule';
var txt_sched_at = 'Loaded every day at';
var txt_sched_list = 'Schedule';
var txt_sched_remove = 'Remove';
var txt_sched_none = 'nothing scheduled';
var txt_sched_time = 'not a time of day (HH:MM)';
