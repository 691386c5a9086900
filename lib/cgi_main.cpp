// The process entry of every page program: read the request, run the page's
// frame, flush standard output. A request that cannot be read ends the
// process with -1 (exit status 255) before anything is written.
#include "lanshaper.h"

int main(int argc, char** argv) { return cgi_run(argc, argv, cgiMain); }
