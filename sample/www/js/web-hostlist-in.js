// Script of the page "web-hostlist-in" (sample).
