// Script of the page "mrd" (sample).
