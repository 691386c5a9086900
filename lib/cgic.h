// The CGI layer: cgic's interface, built on GNU cgicc.
#pragma once
#include <cstdio>

extern FILE* cgiOut;
FILE* setcgiOut(FILE* stream);
// The program's invocation name, kept by the process entry.
extern const char* argv0;
// Copies at most size-1 bytes of the first value of a form field.
int cgiFormString(const char* name, char* result, int size);
void cgiHeaderContentType(const char* mimeType);
// The page program's frame, called by the process entry.
int cgiMain();
