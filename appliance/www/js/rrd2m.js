// Script of the page "rrd2m" (sample).
