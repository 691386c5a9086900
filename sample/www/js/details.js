// Script of the page "details" (sample).
