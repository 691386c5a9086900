// A real web server for page tests: Debian's lighttpd on a free loopback
// port, serving a web root of a rig::Tree in which the page programs are
// installed as NAME.wy CGI programs (cgi.assign = (".wy" => "")). lighttpd
// runs inside the rig's private mount namespace (tests/rig/nsrun.sh), so the
// programs and their scripts see the tree's ips/ and ip2/ at /ips and /ip2.
// Requests are made with curl.
//
//   rig::Tree tree;
//   tree.copy_from_source("appliance/www", "www");
//   tree.copy_from_source("sample/www", "www");
//   httpd::Server server(tree, {"web-tc-status", "web-setup-apply-a"});
//   ASSERT_TRUE(server.ok()) << server.error();
//   httpd::Response r = server.get("/web-tc-status.wy?lang=pl");
//   EXPECT_EQ(r.status, 200);   // r.body: the page without the HTTP header
//   server.post("/web-services.wy", "lang=pl");
//   server.site_post("/web-credential-apply.wy", "lang=pl&pass1=x");  // Origin: the server
//
// The server is stopped (its process group ended) when Server goes out of
// scope; its error log stays in the tree as "httpd/error.log".
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "rig.h"

namespace httpd {

struct Response {
  int status = 0;       // HTTP status code; 0 when no answer came
  std::string headers;  // the response's header lines, as received
  std::string body;
};

class Server {
 public:
  // Installs programs (names in build/bin) into tree/root as NAME.wy and
  // starts lighttpd serving tree/root. ok() tells whether it answers.
  Server(rig::Tree& tree, const std::vector<std::string>& programs,
         const std::string& root = "www")
      : tree_(tree) {
    namespace fs = std::filesystem;
    std::string docroot = tree.path(root);
    for (const std::string& name : programs) {
      std::error_code ec;
      fs::copy_file(rig::bin(name), docroot + "/" + name + ".wy",
                    fs::copy_options::overwrite_existing, ec);
      if (ec) {
        error_ = "cannot install " + name + ": " + ec.message();
        return;
      }
      chmod((docroot + "/" + name + ".wy").c_str(), 0755);
    }
    port_ = free_port();
    if (port_ <= 0) {
      error_ = "no free port";
      return;
    }
    tree.write("httpd/lighttpd.conf", config(docroot));
    start();
  }

  ~Server() { stop(); }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // path: "/NAME.wy?query". extra: further curl arguments (e.g. "-e", referer).
  Response get(const std::string& path, const std::vector<std::string>& extra = {}) const {
    return fetch(path, extra);
  }
  // Posts body as "application/x-www-form-urlencoded".
  Response post(const std::string& path, const std::string& body,
                const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> args = {"--data-binary", body, "-H",
                                     "Content-Type: application/x-www-form-urlencoded"};
    args.insert(args.end(), extra.begin(), extra.end());
    return fetch(path, args);
  }

  // Posts body as a form of the site itself: its Origin header names the
  // server, as a browser's does for a form of the site's own pages.
  Response site_post(const std::string& path, const std::string& body,
                     const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> args = {"-H", "Origin: " + url("")};
    args.insert(args.end(), extra.begin(), extra.end());
    return post(path, body, args);
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    int status;
    for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

 private:
  static int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port = ntohs(addr.sin_port);
    close(fd);
    return port;
  }

  static bool answers(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
  }

  std::string config(const std::string& docroot) const {
    return "server.document-root = \"" + docroot + "\"\n" +
           "server.bind = \"127.0.0.1\"\n"
           "server.port = " + std::to_string(port_) + "\n" +
           "server.modules = (\"mod_cgi\")\n"
           "server.errorlog = \"" + tree_.path("httpd/error.log") + "\"\n" +
           "cgi.assign = (\".wy\" => \"\")\n"
           "mimetype.assign = (\".html\" => \"text/html\", \".css\" => \"text/css\", "
           "\".js\" => \"text/javascript\")\n";
  }

  void start() {
    std::string log = tree_.path("httpd/lighttpd.log");
    std::string conf = tree_.path("httpd/lighttpd.conf");
    std::string nsrun = rig::source("tests/rig/nsrun.sh");
    pid_ = fork();
    if (pid_ < 0) {
      error_ = "fork failed";
      return;
    }
    if (pid_ == 0) {
      setpgid(0, 0);  // its own group, so stop() ends lighttpd and its CGIs
      FILE* out = freopen(log.c_str(), "w", stdout);
      if (out) dup2(fileno(stdout), 2);
      const char* lighttpd = access("/usr/sbin/lighttpd", X_OK) == 0 ? "/usr/sbin/lighttpd" : "lighttpd";
      execl("/bin/sh", "sh", nsrun.c_str(), tree_.dir.c_str(), "--", lighttpd, "-D", "-f",
            conf.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(pid_, pid_);
    for (int i = 0; i < 200; ++i) {  // up to 10 s
      if (answers(port_)) return;
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        error_ = "lighttpd ended: " + tree_.read("httpd/lighttpd.log");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error_ = "lighttpd does not answer on port " + std::to_string(port_);
    stop();
  }

  Response fetch(const std::string& path, const std::vector<std::string>& extra) const {
    Response r;
    std::string head = tree_.path("httpd/response.head");
    std::string body = tree_.path("httpd/response.body");
    std::vector<std::string> args = {"curl", "-s", "--max-time", "60", "-D", head, "-o", body};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(url(path));
    std::remove(head.c_str());
    std::remove(body.c_str());
    pid_t pid = fork();
    if (pid == 0) {
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp("curl", argv.data());
      _exit(127);
    }
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    r.headers = tree_.read("httpd/response.head");
    r.body = tree_.read("httpd/response.body");
    // "HTTP/1.1 200 OK": the code is the second word of the status line.
    size_t sp = r.headers.find(' ');
    if (sp != std::string::npos) r.status = std::atoi(r.headers.c_str() + sp + 1);
    return r;
  }

  const rig::Tree& tree_;
  int port_ = -1;
  pid_t pid_ = -1;
  std::string error_;
};

}  // namespace httpd
