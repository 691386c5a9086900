// Script of the page "load" (sample).
