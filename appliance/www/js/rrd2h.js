// Script of the page "rrd2h" (sample).
