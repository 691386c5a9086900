// Script of the page "web-hostlist-out" (sample).
