// lanshaper-ask STEP...: asks the appliance's apply service to apply the
// stored settings (the steps of lanshaper-apply) and prints its answer.
// The pages run as the web server's user, which holds no privilege: the
// service listens on a local socket only that user (and root) may open, and
// takes one line of step names, nothing else. Its answer is the apply's own
// report ("applied: STEP" / "failed: STEP" and the indented error lines),
// then a last line "exit N" that becomes this program's status.
// The socket is $LS_APPLY_SOCKET, else /run/lanshaper/apply.sock. The wait
// is bounded: after LS_ASK_TIMEOUT seconds (default 150) without the end of
// the answer, the steps count as failed.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

int failed(const std::string& steps, const char* why) {
  std::printf("failed: %s (%s)\n", steps.c_str(), why);
  return 1;
}

bool send_all(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string steps;
  for (int i = 1; i < argc; i++) {
    if (i > 1) steps += ' ';
    steps += argv[i];
  }
  if (steps.empty()) steps = "all";
  // Only step names travel: a line break or other control character would
  // make a second request line.
  for (char c : steps)
    if (static_cast<unsigned char>(c) < 32) return failed("?", "a step name holds a control character");

  const char* path = std::getenv("LS_APPLY_SOCKET");
  if (!path || !*path) path = "/run/lanshaper/apply.sock";
  long limit = 150;
  if (const char* t = std::getenv("LS_ASK_TIMEOUT"); t && std::atol(t) > 0) limit = std::atol(t);

  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof addr.sun_path) return failed(steps, "the apply service's socket name is too long");
  std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
  Fd sock(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (sock.fd < 0 || connect(sock.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return failed(steps, "the apply service is not running");
  if (!send_all(sock.fd, steps + "\n") || shutdown(sock.fd, SHUT_WR) != 0)
    return failed(steps, "the apply service took no request");

  // The answer is small (one report); more than this is not an answer.
  constexpr size_t max_answer = 1 << 20;
  std::string answer;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limit);
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{sock.fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    ssize_t n = read(sock.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
    if (answer.size() > max_answer) break;
  }

  // The last line "exit N" ends a whole answer; the rest is the report.
  std::string report = answer;
  int status = -1;
  if (!report.empty() && report.back() == '\n') report.pop_back();
  size_t nl = report.rfind('\n');
  std::string last = nl == std::string::npos ? report : report.substr(nl + 1);
  if (last.rfind("exit ", 0) == 0 && last.size() > 5 && last.size() <= 8 &&
      last.find_first_not_of("0123456789", 5) == std::string::npos) {
    status = std::atoi(last.c_str() + 5);
    report.erase(nl == std::string::npos ? 0 : nl);
  }
  if (!report.empty()) std::printf("%s\n", report.c_str());
  if (status < 0) return failed(steps, "the apply service did not finish its answer in time");
  return status;
}
