// Script of the page "setup" (sample).
