// The rule runner shared by the firewall generators, and the small pieces of
// input handling both of them need: settings, run flags, list files.
#pragma once

#include <cstdio>
#include <memory>

namespace fw {

// The generators read their list files in pieces of at most this many
// characters; the rest of a longer line comes back as a line of its own.
constexpr int kLineChars = 1023;
// A command (operation prefix and rule) longer than this is cut here and then
// echoed and run as cut.
constexpr int kCommandMax = 255;

enum class Op { Append, Insert };

// Composes "/ips/iptables -A " or "/ips/iptables -I " followed by the rule
// formatted from fmt, cut to kCommandMax characters. With echo it prints
// "executing : CMD" (or "dry run : CMD" when doit is false) before anything
// runs. Without doit it returns 0; otherwise it runs the command through the
// shell and returns the wait status system() reports, printing
// "error executing : CMD" on standard error when that is non-zero and the
// command does not mention /dev/null.
//
// Settings and list values end up in the command text, so before it runs the
// command must be one the shell only splits into words, outside the double
// quotes the generators put around string items themselves
// (shellsafe::plain_or_quoted). Any other command is not run: its line
// "refused, shell characters in command : CMD" goes to standard error, the
// result is -1 and the run goes on with the next rule.
int run_rule(Op op, bool doit, bool echo, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

// As run_rule, for a rule one of whose words is the value of setting `name`
// (a device name): unless that value is empty or one plain word
// (shellsafe::one_word), the rule is refused with
// "refused, NAME is not a plain word : CMD" on standard error, so blanks in
// a setting cannot add arguments to the rule.
int run_rule_word(Op op, bool doit, bool echo, const char* name, const char* word, const char* fmt,
                  ...) __attribute__((format(printf, 6, 7)));

// Integer value of an environment variable; 0 when it is not set.
int env_flag(const char* name);

// Loads /ips/setup/.config into the environment, forced, so every call reads
// the file again and its keys override inherited values.
void load_settings();

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Opens a list file for reading; on failure prints "error opening PATH" on
// standard output and returns an empty handle. Something that is there but
// is not a regular file (a directory, a FIFO, a device) reads as an empty
// list.
File open_list(const char* path);

// Prints the two line feeds that close a completed pass.
void end_pass();

// Walks a list file line by line. Text after the last line feed is not read;
// a line whose read fails is skipped, and a run of failed reads ends the file.
class LineReader {
 public:
  explicit LineReader(FILE* stream) : stream_(stream) {}
  // The next line (without its line feed, at most kLineChars characters, in
  // the reader's static buffer), or null at the end of the file.
  char* next();
  // The file's line number of the piece next() returned last.
  int number() const { return number_; }

 private:
  FILE* stream_;
  int number_ = 0;
  bool continued_ = false;  // the last piece was cut at kLineChars
};

}  // namespace fw
