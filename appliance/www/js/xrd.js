// Script of the page "xrd" (sample).
