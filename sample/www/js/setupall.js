// Script of the page "setupall" (sample).
