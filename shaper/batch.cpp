// Batch mode of the runner: the commands of a run go to tc in one batch file
// and one tc process, which is many times faster than one shell and one tc
// per command on a large tree. What the run prints stays what the runner
// prints one command at a time: the same refusals and "error executing"
// lines, in the same order, after the batch has run.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shaper.h"

namespace shaper {
namespace {

constexpr size_t kPrefix = sizeof kTool - 1;
constexpr char kFailed[] = "Command failed ";  // tc's report of a failed batch line
constexpr char kWarning[] = "Warning: ";       // how tc starts a warning of the kernel

struct Queued {
  std::string cmd;  // the whole command text, as the runner reports it
  size_t checked;   // its length without the template's own redirection
  bool refused;
};

bool open_now = false;
std::vector<Queued> queue;

// The runner reports no failure of a command whose text names /dev/null.
bool quiet(const Queued& q) { return q.cmd.find("/dev/null") != std::string::npos; }

// A line of the batch file: the command without the tool and without the
// template's redirection (a batch has no shell to honour it).
std::string batch_line(const Queued& q) {
  std::string line = q.cmd.substr(kPrefix, q.checked - kPrefix);
  if (q.checked < q.cmd.size())
    while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Where the batch file goes: TMPDIR when it names a directory, else /tmp.
std::string temp_template() {
  const char* dir = std::getenv("TMPDIR");
  std::string base = dir && dir[0] == '/' ? dir : "/tmp";
  return base + "/lanshaper-tc.XXXXXX";
}

bool write_all(int fd, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    ssize_t n = write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

// The batch file exists from a successful create to the end of the batch.
struct TempFile {
  std::string path;
  ~TempFile() {
    if (!path.empty()) unlink(path.c_str());
  }
  // Creates the file exclusively (mode 0600) and writes text into it.
  bool create(const std::string& text) {
    std::string name = temp_template();
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    path = name;
    bool ok = write_all(fd, text);
    return close(fd) == 0 && ok;
  }
};

struct ToolRun {
  bool started = false;
  bool exited = false;  // ended by exit rather than by a signal
  int status = 0;
  std::string err;      // everything the tool wrote on standard error
};

// Runs "/ips/tc -force -batch FILE": its standard output is the run's, its
// standard error is captured, to be matched with the batch's lines.
ToolRun run_tool(const std::string& file) {
  ToolRun r;
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) return r;
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) {
    close(pipefd[0]);
    close(pipefd[1]);
    return r;
  }
  if (pid == 0) {
    dup2(pipefd[1], 2);
    const char* argv[] = {kToolPath, "-force", "-batch", file.c_str(), nullptr};
    // execvp hands a script without "#!" to the shell, as system() would.
    execvp(kToolPath, const_cast<char* const*>(argv));
    dprintf(2, "%s: %s\n", kToolPath, std::strerror(errno));
    _exit(127);
  }
  r.started = true;
  close(pipefd[1]);
  char chunk[4096];
  for (;;) {
    ssize_t n = read(pipefd[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    r.err.append(chunk, static_cast<size_t>(n));
  }
  close(pipefd[0]);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) {
      r.exited = false;
      return r;
    }
  }
  r.exited = WIFEXITED(st);
  r.status = r.exited ? WEXITSTATUS(st) : 0;
  return r;
}

// The 1-based batch line a "Command failed FILE:LINE" message names, or 0.
size_t failed_line(const std::string& text, size_t lines) {
  if (text.compare(0, sizeof kFailed - 1, kFailed) != 0) return 0;
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 == text.size() || colon < sizeof kFailed - 1) return 0;
  size_t n = 0;
  for (size_t i = colon + 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9' || n > lines) return 0;
    n = n * 10 + static_cast<size_t>(text[i] - '0');
  }
  return n <= lines ? n : 0;
}

// What tc said before a quiet command's failure, less that command's own
// complaint, which its redirection would have silenced: the warnings, which
// commands that succeeded before it may have given.
std::string warnings(const std::string& said) {
  std::string kept;
  size_t from = 0;
  while (from < said.size()) {
    size_t end = said.find('\n', from);
    end = end == std::string::npos ? said.size() : end + 1;
    if (said.compare(from, sizeof kWarning - 1, kWarning) == 0) kept.append(said, from, end - from);
    from = end;
  }
  return kept;
}

// Runs the queue: one batch for the commands that passed the check, then the
// reports in queue order.
void flush() {
  std::vector<Queued> q;
  q.swap(queue);
  std::vector<size_t> at_line;  // queue index of each batch line
  std::string text;
  for (size_t i = 0; i < q.size(); ++i) {
    if (q[i].refused) continue;
    text += batch_line(q[i]) + "\n";
    at_line.push_back(i);
  }
  std::vector<bool> failed(q.size(), false);
  std::vector<std::string> said(q.size());  // the tool's words before a line's failure
  std::string rest;                         // its words after the last failure
  if (!at_line.empty()) {
    TempFile file;
    if (!file.create(text)) {
      // Without a batch file the commands still run, one at a time.
      for (const Queued& c : q) c.refused ? refuse_command(c.cmd.c_str()) : run_command(c.cmd.c_str());
      return;
    }
    ToolRun r = run_tool(file.path);
    bool any = false;
    size_t from = 0;
    while (from < r.err.size()) {
      size_t nl = r.err.find('\n', from);
      size_t end = nl == std::string::npos ? r.err.size() : nl + 1;
      std::string line = r.err.substr(from, end - from);
      from = end;
      std::string bare = line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
      size_t n = failed_line(bare, at_line.size());
      if (n == 0) {
        rest += line;
        continue;
      }
      size_t i = at_line[n - 1];
      failed[i] = any = true;
      said[i] += rest;
      rest.clear();
    }
    // A tool that did not run, or ran but ended without naming the lines that
    // failed, may have applied none of them: every command counts as failed.
    if (!r.started || !r.exited || (r.status != 0 && !any)) {
      std::fputs(r.err.c_str(), stderr);
      rest.clear();
      for (size_t i : at_line) {
        failed[i] = true;
        said[i].clear();
      }
    }
  }
  for (size_t i = 0; i < q.size(); ++i) {
    if (q[i].refused) {
      refuse_command(q[i].cmd.c_str());
    } else if (failed[i] && quiet(q[i])) {
      std::fputs(warnings(said[i]).c_str(), stderr);
    } else if (failed[i]) {
      std::fputs(said[i].c_str(), stderr);
      std::fprintf(stderr, "%s : %s\n", "error executing", q[i].cmd.c_str());
    }
  }
  std::fputs(rest.c_str(), stderr);
  std::fflush(stderr);
}

// tc's batch reader splits words at a carriage return, which the shell keeps
// inside a word: such a command would not be the one the runner builds.
bool reads_alike(const char* cmd, size_t checked) {
  return std::memchr(cmd, '\r', checked) == nullptr;
}

}  // namespace

void batch_open() {
  queue.clear();
  open_now = true;
}

void batch_close() {
  flush();
  open_now = false;
}

bool batch_take(const char* cmd, size_t checked, bool safe) {
  if (!open_now) return false;
  if (safe && !reads_alike(cmd, checked)) {
    // Runs on its own between the commands before it and those after it.
    flush();
    run_command(cmd);
    return true;
  }
  queue.push_back({cmd, checked, !safe});
  return true;
}

}  // namespace shaper
