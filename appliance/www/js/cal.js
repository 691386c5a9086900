// Calendar helpers shared by the pages with date fields (sample).
function calendar(field) { }
