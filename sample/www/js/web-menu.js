// Script of the page "web-menu" (sample).
