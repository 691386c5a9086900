// The end-to-end rig: fixture appliance trees and private mount namespaces.
//
// A Tree is a throw-away directory holding ips/, ip2/ and www/. run() starts a
// program in a private mount namespace (and, on request, a private network
// namespace) where tree/ips is bind-mounted over /ips and tree/ip2 over /ip2,
// so a program under test sees the fixture exactly where the appliance keeps
// its state and never the machine's own. ips/tc and ips/iptables start as
// fakes that record each argument vector they are called with.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace rig {

std::string bin(const std::string& name);    // a built program in build/bin
std::string source(const std::string& rel);  // a file of the source tree

struct Tree {
  Tree();
  ~Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  std::string dir;

  std::string path(const std::string& rel) const;
  // Writes a file, making its parent directories.
  void write(const std::string& rel, const std::string& text, int mode = 0644);
  // The file's bytes; empty when it is missing.
  std::string read(const std::string& rel) const;
  bool exists(const std::string& rel) const;
  // Writes "#!/bin/sh\n" + body as an executable script.
  void script(const std::string& rel, const std::string& body);
  // Copies a directory of the source tree (e.g. "sample/www") to rel.
  void copy_from_source(const std::string& src_rel, const std::string& rel);

  // ips/<tool> becomes a fake that records its arguments and exits status.
  void fake(const std::string& tool, int status = 0);
  // The fake exits with status when its space-joined arguments hold substr,
  // after printing message (one line) on standard error unless it is empty.
  // In a batch ("-force -batch FILE") the fake checks each line the same way.
  void fail_when(const std::string& tool, const std::string& substr, int status = 1,
                 const std::string& message = "");
  // The batch files a fake was given: "PATH MODE" each, MODE in octal.
  std::vector<std::string> batches(const std::string& tool) const;
  // ips/<tool> becomes a script that runs cmd with the same arguments.
  void real(const std::string& tool, const std::string& cmd);
  // What a fake recorded: one argument vector per call (without argv[0]).
  std::vector<std::vector<std::string>> calls(const std::string& tool) const;
  // The same, each call's arguments joined by one space.
  std::vector<std::string> lines(const std::string& tool) const;
};

struct Run {
  std::vector<std::string> argv;  // argv[0]: the program's path, then its arguments
  std::string name;               // argv[0] as the program sees it; "" keeps argv[0]
  // Added to a clean environment that holds only PATH.
  std::vector<std::pair<std::string, std::string>> env;
  std::string input;              // standard input
  std::string cwd;                // relative to the tree, or absolute; "" is the tree
  bool netns = false;             // also a private network namespace
  std::string setup;              // sh commands run inside the namespaces first
};

struct Result {
  int status = -1;  // exit code, or 128 + signal
  std::string out, err;
};

Result run(const Tree& tree, const Run& r);

// Splits text into lines (without their line feeds).
std::vector<std::string> split_lines(const std::string& text);

}  // namespace rig
