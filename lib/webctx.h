// The web context: where a page program stands for its request.
//
// Five texts of up to 4096 characters: the referring page's URL (refer), its
// file on disk (path), the web root settings and labels are read from (root),
// the referer's directory URL (base) and a scratch text (tmp). They come from
// the form fields "referer", "path" and "root" that the hidden fields of the
// page utilities carry, or else from HTTP_REFERER and SCRIPT_FILENAME.
#pragma once

namespace webctx {
constexpr int kTextMax = 4096;
extern char refer[kTextMax + 1];
extern char path[kTextMax + 1];
extern char root[kTextMax + 1];
extern char base[kTextMax + 1];
extern char tmp[kTextMax + 1];

// Makes the library compose its file names against the current root; called
// after every change of root.
void root_changed();
// Empties the five texts (a new request, for tests).
void reset();
}  // namespace webctx

// Loads the context from the request; returns the root ("./" when the
// request names none).
char* MyHttpRoot();
char* MyHttpPath();
// The form fields "referer", "path", "root" into refer, path, root.
char* OldReferer();
// refer and path from HTTP_REFERER and SCRIPT_FILENAME; a diagnostic text
// when either is not set.
char* MyHttpReferer();

// True when the language code holds letters only (the empty text included).
// A code with anything else goes into file names, scripts and commands, so
// the frame treats it as absent.
bool lang_ok(const char* code);
