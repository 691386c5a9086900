// Script of the page "save" (sample).
