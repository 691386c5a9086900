/*
 * Builds a throw-away fixture directory and runs programs against it in private namespaces. Tree
 * makes a temporary directory, creates ips, ip2, www, ips/.rig and .io under it, and installs fake
 * tc and iptables scripts made from kFake. run() writes standard input to a per-run file under .io
 * and forks. The child enters a private mount namespace, and a network namespace on request,
 * bind-mounts tree/ips and tree/ip2 over /ips and /ip2, runs setup and execs. Fakes append records
 * under ips/.rig, which calls(), lines() and batches() parse once run() has returned.
 */
#include "rig.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace rig {
namespace {

// The only variable the child gets besides Run::env.
constexpr const char* kPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// A fake tool: each argument ends with \037, each call with \036 and a line
// feed, so arguments holding blanks or line feeds are kept apart exactly.
// Called as "-force -batch FILE" it reads FILE the way the real tc does: each
// line, split into words like the shell splits a command line, is one call,
// and a failed line is reported as "Command failed FILE:LINE" on standard
// error; the file's name and mode are kept in .batches.
constexpr const char* kFake = R"SH(#!/bin/sh
log=/ips/.rig/%NAME%
call() {
  for a in "$@"; do printf '%s\037' "$a"; done >> "$log.calls"
  printf '\036\n' >> "$log.calls"
  if [ -f "$log.fail" ]; then
    all="$*"
    while IFS= read -r st && IFS= read -r sub && IFS= read -r say; do
      case "$all" in *"$sub"*) [ -z "$say" ] || printf '%s\n' "$say" >&2; return "$st";; esac
    done < "$log.fail"
  fi
  return %STATUS%
}
if [ $# -eq 3 ] && [ "$1" = -force ] && [ "$2" = -batch ]; then
  file=$3
  printf '%s %s\n' "$file" "$(stat -c %a "$file")" >> "$log.batches"
  n=0
  rc=0
  set -f
  while IFS= read -r line || [ -n "$line" ]; do
    n=$((n + 1))
    # shellcheck disable=SC2086
    set -- $line
    [ $# -gt 0 ] || continue
    call "$@" || { printf 'Command failed %s:%d\n' "$file" "$n" >&2; rc=1; }
  done < "$file"
  exit $rc
fi
call "$@"
)SH";

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains from is not scanned
  // again.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// A missing file yields an empty string rather than an error.
std::string slurp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void must(bool ok, const std::string& what) {
  // errno must still hold the failing call's code when this runs.
  if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The child side of run(): never returns.
[[noreturn]] void child(const Tree& tree, const Run& r, const std::string& io) {
  // Writes to descriptor 2, which is the .err file once dup2 has run, so the parent sees the
  // message in Result::err. Exit code 125 marks a failure of the rig, apart from 127 for a failed
  // exec.
  auto fail = [&](const char* what) {
    dprintf(2, "rig: %s: %s\n", what, std::strerror(errno));
    _exit(125);
  };
  int in = open((io + ".in").c_str(), O_RDONLY);
  int out = open((io + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err = open((io + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Failing here happens before stderr is redirected, so it exits with 125 and no message.
  if (in < 0 || out < 0 || err < 0) _exit(125);
  dup2(err, 2);
  if (unshare(CLONE_NEWNS | (r.netns ? CLONE_NEWNET : 0)) != 0) fail("unshare");
  // Making / recursively private keeps the bind mounts below from propagating back to the
  // machine's namespace when / is shared.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("make / private");
  // The targets /ips and /ip2 must already exist; run() creates them.
  if (mount(tree.path("ips").c_str(), "/ips", nullptr, MS_BIND, nullptr) != 0) fail("bind /ips");
  if (mount(tree.path("ip2").c_str(), "/ip2", nullptr, MS_BIND, nullptr) != 0) fail("bind /ip2");
  std::string setup = r.setup;
  // lo starts down in a fresh network namespace, so it is brought up before the caller's commands.
  if (r.netns) setup = "ip link set lo up\n" + setup;
  if (!setup.empty()) {
    std::string log = io + ".setup";
    // The subshell lets one redirection capture every setup command into the log. A nonzero
    // result, such as "exit 3", makes the child exit with 125.
    std::string cmd = "( " + setup + "\n) > '" + log + "' 2>&1";
    int st = system(cmd.c_str());
    if (st != 0) {
      std::string text = slurp(log);
      dprintf(2, "rig: setup failed (%d):\n%s", st, text.c_str());
      _exit(125);
    }
  }
  // "www" becomes dir + "/www", "/tmp" is used as given, and "" means the tree itself.
  std::string cwd = r.cwd.empty() ? tree.dir : (r.cwd[0] == '/' ? r.cwd : tree.path(r.cwd));
  if (chdir(cwd.c_str()) != 0) fail("chdir");
  // Standard input and output are replaced only after setup, so setup never reads the test's
  // input.
  dup2(in, 0);
  dup2(out, 1);
  close(in);
  close(out);
  close(err);

  std::vector<std::string> envs{std::string("PATH=") + kPath};
  for (const auto& [k, v] : r.env) envs.push_back(k + "=" + v);
  std::vector<char*> envp, argv;
  // These pointers point into envs and args, which must outlive execve.
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = r.argv;
  // Only the name the program sees changes; execve still runs r.argv[0].
  if (!r.name.empty()) args[0] = r.name;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // execve does no PATH search, so argv[0] must be a path.
  execve(r.argv[0].c_str(), argv.data(), envp.data());
  dprintf(2, "rig: exec %s: %s\n", r.argv[0].c_str(), std::strerror(errno));
  _exit(127);
}

}  // namespace

std::string bin(const std::string& name) { return std::string(LS_BIN_DIR) + "/" + name; }
std::string source(const std::string& rel) { return std::string(LS_SOURCE_DIR) + "/" + rel; }

Tree::Tree() {
  char tmpl[] = "/tmp/lsrig.XXXXXX";
  must(mkdtemp(tmpl) != nullptr, "mkdtemp");
  dir = tmpl;
  // Widens mkdtemp's 0700 mode.
  chmod(dir.c_str(), 0755);
  for (const char* d : {"ips", "ip2", "www", "ips/.rig", ".io"}) fs::create_directories(path(d));
  fake("tc");
  fake("iptables");
}

Tree::~Tree() {
  // Any value of RIG_KEEP leaves the directory in place for inspection.
  if (getenv("RIG_KEEP")) {
    fprintf(stderr, "rig: kept %s\n", dir.c_str());
    return;
  }
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing.
  fs::remove_all(dir, ec);
}

std::string Tree::path(const std::string& rel) const { return dir + "/" + rel; }

void Tree::write(const std::string& rel, const std::string& text, int mode) {
  fs::path p = path(rel);
  fs::create_directories(p.parent_path());
  {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    must(bool(out), "write " + p.string());
    out << text;
  }
  // An explicit chmod sets the mode exactly, ignoring the umask that applied at creation.
  chmod(p.c_str(), mode);
}

std::string Tree::read(const std::string& rel) const { return slurp(path(rel)); }

bool Tree::exists(const std::string& rel) const {
  std::error_code ec;
  // symlink_status counts a dangling symlink as existing.
  return fs::exists(fs::symlink_status(path(rel), ec));
}

void Tree::script(const std::string& rel, const std::string& body) {
  write(rel, "#!/bin/sh\n" + body, 0755);
}

void Tree::copy_from_source(const std::string& src_rel, const std::string& rel) {
  fs::create_directories(path(rel));
  // Copies the contents of the source directory into rel; copy_symlinks keeps links as links
  // instead of following them.
  fs::copy(source(src_rel), path(rel),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing |
               fs::copy_options::copy_symlinks);
}

void Tree::fake(const std::string& tool, int status) {
  // status becomes the fake's default return value.
  std::string text = replace_all(replace_all(kFake, "%NAME%", tool), "%STATUS%", std::to_string(status));
  write("ips/" + tool, text, 0755);
}

void Tree::fail_when(const std::string& tool, const std::string& substr, int status,
                     const std::string& message) {
  // Rules are appended three lines each. The fake tries them in order and the first match wins, so
  // substr and message must not contain line feeds.
  std::ofstream out(path("ips/.rig/" + tool + ".fail"), std::ios::app);
  out << status << "\n" << substr << "\n" << message << "\n";
}

std::vector<std::string> Tree::batches(const std::string& tool) const {
  return split_lines(read("ips/.rig/" + tool + ".batches"));
}

void Tree::real(const std::string& tool, const std::string& cmd) {
  write("ips/" + tool, "#!/bin/sh\nexec " + cmd + " \"$@\"\n", 0755);
}

std::vector<std::vector<std::string>> Tree::calls(const std::string& tool) const {
  std::vector<std::vector<std::string>> result;
  // Records look like "qdisc\037del\037\036\n", which gives {"qdisc","del"}. A bare "\036\n" gives
  // an empty vector.
  std::string text = read("ips/.rig/" + tool + ".calls");
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\036\n", at);
    // A trailing record without its terminator is dropped.
    if (end == std::string::npos) break;
    std::vector<std::string> args;
    size_t a = at;
    // Checking s < end stops at this record's end, so separators of later calls are not taken.
    for (size_t s = text.find('\037', a); s != std::string::npos && s < end; s = text.find('\037', a)) {
      args.push_back(text.substr(a, s - a));
      a = s + 1;
    }
    result.push_back(std::move(args));
    at = end + 2;
  }
  return result;
}

std::vector<std::string> Tree::lines(const std::string& tool) const {
  std::vector<std::string> result;
  for (const auto& args : calls(tool)) {
    std::string line;
    // Empty arguments still add a space, so {"a b",""} joins to "a b ".
    for (size_t i = 0; i < args.size(); ++i) line += (i ? " " : "") + args[i];
    result.push_back(line);
  }
  return result;
}

Result run(const Tree& tree, const Run& r) {
  if (r.argv.empty()) throw std::invalid_argument("rig::run: empty argv");
  // Empty mount points are all the rig ever makes on the machine itself.
  mkdir("/ips", 0755);
  mkdir("/ip2", 0755);
  // The pid plus a counter keeps the .io names of successive runs apart.
  static int serial = 0;
  std::string io = tree.path(".io/" + std::to_string(getpid()) + "." + std::to_string(++serial));
  {
    std::ofstream in(io + ".in", std::ios::binary);
    in << r.input;
  }
  // Flushing before fork keeps buffered output from being written twice.
  fflush(nullptr);
  pid_t pid = fork();
  must(pid >= 0, "fork");
  if (pid == 0) child(tree, r, io);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  Result res;
  // A child killed by signal 9 gives 137.
  res.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  res.out = slurp(io + ".out");
  res.err = slurp(io + ".err");
  // .setup exists only when setup ran; a failed unlink is ignored.
  for (const char* ext : {".in", ".out", ".err", ".setup"}) unlink((io + ext).c_str());
  return res;
}

// A final line feed adds no empty line: "a\n\nb\n" gives {"a","","b"}, and "" gives {}.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

}  // namespace rig
