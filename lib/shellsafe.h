// The one check every command composed from settings, lists and per-host
// files passes before it reaches the shell: the shell may only split such a
// command into words at blanks and run its first word. A value that would
// make it do more (a second command, a substitution, a redirection, a
// pattern) refuses the whole command, so nothing of it runs.
#pragma once

#include <cstddef>

namespace shellsafe {

// The reason a caller prints on standard error before the refused command.
constexpr char kRefused[] = "refused, shell characters in command";

// True when the first len bytes of text hold none of ' " \ $ ` ; | & < > ( )
// * ? [ ] and no line feed, and no word (text after a blank or the start)
// begins with # or ~. Braces and "!" are plain words for sh.
bool plain(const char* text, std::size_t len);

// As plain, but a double-quoted stretch is accepted when nothing inside it is
// live for sh: a " \ $ or ` there stands behind a backslash. Inside the
// quotes every other byte, blanks included, is literal text. A quote still
// open at the end is accepted too: sh refuses such a command whole without
// running any part of it.
bool plain_or_quoted(const char* text, std::size_t len);

// True when value is empty or one word that plain accepts: no space, tab or
// line feed either. For values that fill one word of a command (a device name).
bool one_word(const char* value);

}  // namespace shellsafe
