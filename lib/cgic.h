// The CGI layer: cgic's interface, built on GNU cgicc.
//
// The process entry (lib/cgi_main.cpp) keeps the invocation name, reads the
// request (GET query string, or a POST body of type
// "application/x-www-form-urlencoded"), calls cgiMain and flushes standard
// output. A request that cannot be read ends the process with -1 and no
// output; so does a POST body longer than kPostBodyMax, which is not read.
#pragma once
#include <cstddef>
#include <cstdio>

// The longest POST body read, in bytes (1 MiB).
constexpr std::size_t kPostBodyMax = 1024 * 1024;

extern FILE* cgiOut;
FILE* setcgiOut(FILE* stream);
// The program's invocation name, kept by the process entry.
extern const char* argv0;

// Results of the form lookups, in cgic's order.
enum cgiFormResultType {
  cgiFormSuccess = 0,
  cgiFormTruncated,
  cgiFormBadType,
  cgiFormEmpty,
  cgiFormNotFound,
};

// Copies at most size-1 bytes of the first value of a form field into
// result, every run of line breaks written as line feeds (CR LF, CR and LF
// each count as one). A missing field gives the empty text.
int cgiFormString(const char* name, char* result, int size);
// Writes "Content-type: <type>" and two line feeds to cgiOut.
void cgiHeaderContentType(const char* mimeType);
// The page program's frame, called by the process entry.
int cgiMain();

// The process entry's work, for main and for tests: keeps argv[0] in argv0,
// reads the request from the environment and standard input, then calls
// body (cgiMain in the page programs), flushes standard output and returns
// body's result; returns -1 without calling body when the request cannot
// be read.
int cgi_run(int argc, char** argv, int (*body)());
// Reads the request into the form without running anything: 0 when read,
// -1 when it cannot be read. cgi_run calls it; tests call it directly.
int cgi_read_request();
// The body of the request as it came when the request is a POST of type
// "application/x-www-form-urlencoded" that was read; null otherwise (a GET
// request, another type, no request read yet).
const char* cgi_form_body();
