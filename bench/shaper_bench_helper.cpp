// The helper of the shaper benchmark (bench/run.sh starts it; see there).
//
//   shaper-bench-helper fixture DIR HOSTS   writes an appliance tree of HOSTS hosts (50 or 589)
//   shaper-bench-helper measure BINDIR RUNS times every program and direction (inside the
//                                           private mount namespace, /ips being the fixture)
//   shaper-bench-helper rss BINDIR          peak memory of a dry run of every program and direction
//   shaper-bench-helper loop N              the minimal loop: N tool commands through the shell
//   shaper-bench-helper batch BINDIR HOSTS RUNS PERCMD_RUNS
//                                           shaper-htb against the real tc, one command at a
//                                           time and as one batch (inside private mount and
//                                           network namespaces holding the fixture's devices;
//                                           HOSTS only labels the figures)
//
// A shaper run with DOIT=1 costs one shell and one /ips/tc start per command.
// The minimal loop starts the same number of shells running the same trivial
// /ips/tc, so the ratio of the two times shows what the shaper adds on top of
// starting its commands.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kPath = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
// One command of typical length, as the loop issues it.
constexpr const char* kLoopCommand =
    "/ips/tc filter add dev eth1 parent 10: prio 10 protocol ip u32 match ip dst 10.0.0.17/32 "
    "flowid 10:17";
constexpr int kGroups = 20;
constexpr int kFirstGroup = 300;

struct Program {
  const char* name;
  const char* out_name;
};
constexpr Program kPrograms[] = {
    {"shaper-hfsc", ".shaper-hfsc.out"},
    {"shaper-htb", ".shaper-htb.out"},
    {"shaper-cbq", ".shaper-cbq.out"},
};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "shaper-bench-helper: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

void put(const fs::path& file, const std::string& text, fs::perms mode = fs::perms(0644)) {
  fs::create_directories(file.parent_path());
  // /ips/tc may be a link to the real tc: write a new file, never through it.
  std::error_code ec;
  fs::remove(file, ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) die("write " + file.string());
  out << text;
  out.close();
  fs::permissions(file, mode);
}

// The host numbers of a fixture: all 589 (1-254, 256-590), or for a small
// fixture the twenty groups and as many plain hosts from 1 up as fill it.
std::vector<int> host_numbers(int hosts) {
  std::vector<int> all;
  if (hosts >= 589) {
    for (int n = 1; n <= 590; ++n)
      if (n != 255) all.push_back(n);
    return all;
  }
  for (int n = 1; n <= std::max(hosts - kGroups, 0); ++n) all.push_back(n);
  for (int g = 0; g < kGroups; ++g) all.push_back(kFirstGroup + g);
  return all;
}

std::string settings(const std::vector<int>& hosts) {
  std::string all, marks, ip_marks;
  for (int n : hosts) {
    all += (all.empty() ? "" : " ") + std::to_string(n);
    if (n <= 254 && n % 10 == 0) {
      marks += (marks.empty() ? "" : " ") + std::to_string(n);
      ip_marks += "_10.0.0." + std::to_string(n) + "_" + std::to_string(n) + " ";
    }
  }
  return "# shaping\n"
         "export SUBNET=\"10.0.0.\"\n"
         "export SNET=\"0\"\n"
         "export SMASK=\"24\"\n"
         "export SCAST=\"255\"\n"
         // The router's number is outside the host numbers, so every number is shaped.
         "export ADR=\"255\"\n"
         "export OURDEV=\"eth1\"\n"
         "export ANYIP=\"203.0.113.10\"\n"
         "export ANYDEV=\"eth0\"\n"
         "export ANYIPS=\"203.0.113.10 203.0.113.11\"\n"
         "export LANDEV=\"eth2 eth3 eth4\"\n"
         "export IP_eth2=\"10.0.2.1\"\n"
         "export IP_eth3=\"10.0.3.1\"\n"
         "export IP_eth4=\"10.0.4.1\"\n"
         "export QOS_BAND_IN=\"12500\"\n"
         "export QOS_BAND_OUT=\"2500\"\n"
         "export IMQ=\"0\"\n"
         "export QOS3=\"0\"\n"
         "export PRIO255=\"1\"\n"
         "export ALL=\"" + all + "\"\n"
         "export ALLMARKS=\"" + marks + "\"\n"
         "export IP_MARKS=\"" + ip_marks + "\"\n"
         "export QOS_LOC_MARK=\"255\"\n"
         "export IGRE=\"1\"\n"
         "export VPNS=\"10.8.0.0-10.8.0.255\"\n"
         "export IPP2P=\"1\"\n"
         "export CL_IPP2P=\"257\"\n"
         "export SQUID=\"1\"\n"
         "export SQUID_PORT=\"3128\"\n";
}

void make_fixture(const fs::path& dir, int hosts) {
  std::vector<int> numbers = host_numbers(hosts);
  fs::path ips = dir / "ips";
  put(ips / "setup/.config", settings(numbers));
  put(ips / "setup/.version", "export QVERSION=\"bench\"\n");
  put(dir / "ip2/IP1", "203.0.113.10\n");
  put(dir / "ip2/DEV1", "eth0\n");
  put(dir / "ip2/DEV2", "eth1\n");
  static constexpr const char* kLimits[] = {"64", "128 B", "32  I 16", "256 B I 64", "16"};
  static constexpr const char* kLanDevices[] = {"", "eth2", "eth3", "eth4"};
  for (int n : numbers) {
    std::string w = std::to_string(n);
    put(ips / "qos.in" / w, std::string(kLimits[n % 5]) + "\n");
    put(ips / "qos.out" / w, std::string(kLimits[(n + 2) % 5]) + "\n");
    put(ips / "qos.in" / (w + "+"), "100 " + std::to_string(64 + n % 64) + " 50 32\n");
    put(ips / "qos.out" / (w + "+"), "50 32 20 16\n");
    put(ips / "pri" / w, std::to_string(1 + n % 6) + "\n");
    if (n <= 254 && n % 4 != 0) put(ips / "ali" / (w + "-dev"), std::string(kLanDevices[n % 4]) + "\n");
    if (n > 255 && n % 7 == 0) put(ips / "ali" / (w + "-ip"), "10.0.1." + std::to_string(n % 250) + "\n");
  }
  // Twenty groups, each with a range that runs past 254 and so expands to the cap.
  for (int g = 0; g < kGroups; ++g) {
    std::string w = std::to_string(kFirstGroup + g);
    put(ips / "gro" / ("s-" + w), "T" + std::to_string(8000 + g) + ":10.0.0.1-300\n");
    put(ips / "gro" / ("c-" + w), "U" + std::to_string(5000 + g) + "\n");
    put(ips / "ind" / w, std::to_string(g % 4) + "\n");
  }
}

struct Outcome {
  double seconds = 0;
  double cpu_seconds = 0;  // user and system time, waited-for descendants included
  long max_rss_kib = 0;
  int status = 0;
};

// Starts argv with a clean environment (PATH plus extra), output to
// /dev/null (standard error to err_file when one is named), and waits for it;
// the memory figure is that of the child and the descendants it waited for.
Outcome spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
              const std::string& err_file = "") {
  std::vector<std::string> envs{kPath};
  envs.insert(envs.end(), extra.begin(), extra.end());
  std::vector<char*> envp, args;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> copy = argv;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);

  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    if (!err_file.empty()) {
      int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err >= 0) dup2(err, 2);
    }
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  int st = 0;
  struct rusage ru {};
  while (wait4(pid, &st, 0, &ru) < 0)
    if (errno != EINTR) die("wait4");
  Outcome o;
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  o.max_rss_kib = ru.ru_maxrss;
  o.cpu_seconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                  double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  o.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return o;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// The trivial /ips/tc of the timed runs. It appends one byte to the file
// named by BENCH_COUNT when that is set, so the timed run itself counts its
// commands; the loop's commands count the same way, which keeps the two
// sides of the ratio alike.
void set_tool() {
  put("/ips/tc", "#!/bin/sh\n[ -z \"$BENCH_COUNT\" ] || printf x >> \"$BENCH_COUNT\"\nexit 0\n",
      fs::perms(0755));
}

long file_size(const char* file) {
  struct stat st {};
  return stat(file, &st) == 0 ? long(st.st_size) : 0;
}

int measure(const std::string& bindir, int runs) {
  std::printf("%-12s %-4s %8s %8s %10s %10s %7s %10s %10s %7s\n", "program", "dir", "commands",
              "dry ms", "DOIT=1 s", "loop s", "ratio", "DOIT cpu s", "loop cpu s", "cpu rt");
  // The loop is this helper itself, wherever it was built.
  std::string self = fs::read_symlink("/proc/self/exe").string();
  constexpr const char* kShaperCount = "/ips/.bench-count-shaper";
  constexpr const char* kLoopCount = "/ips/.bench-count-loop";
  set_tool();
  for (const auto& p : kPrograms) {
    for (bool out : {false, true}) {
      std::vector<std::string> argv{bindir + "/" + (out ? p.out_name : p.name), "--init"};
      std::vector<double> dry, doit, loop, doit_cpu, loop_cpu;
      for (int r = 0; r < runs; ++r) dry.push_back(spawn(argv, {}).seconds);
      long n = 0;
      auto run_shaper = [&] {
        unlink(kShaperCount);
        Outcome o = spawn(argv, {"DOIT=1", std::string("BENCH_COUNT=") + kShaperCount});
        n = file_size(kShaperCount);
        doit.push_back(o.seconds);
        doit_cpu.push_back(o.cpu_seconds);
      };
      auto run_loop = [&] {
        unlink(kLoopCount);
        Outcome o = spawn({self, "loop", std::to_string(n)},
                          {std::string("BENCH_COUNT=") + kLoopCount});
        if (file_size(kLoopCount) != n) std::fprintf(stderr, "loop count differs\n");
        loop.push_back(o.seconds);
        loop_cpu.push_back(o.cpu_seconds);
      };
      // Side by side: the first run counts the commands for the loop; later
      // runs alternate which goes first, so a change of machine load falls
      // on both alike.
      run_shaper();
      run_loop();
      for (int r = 1; r < runs; ++r) {
        if (r % 2) {
          run_loop();
          run_shaper();
        } else {
          run_shaper();
          run_loop();
        }
      }
      auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
      std::printf("%-12s %-4s %8ld %8.1f %10.2f %10.2f %7.3f %10.2f %10.2f %7.3f\n", p.name,
                  out ? "out" : "in", n, median(dry) * 1000, median(doit), median(loop),
                  ratio(median(doit), median(loop)), median(doit_cpu), median(loop_cpu),
                  ratio(median(doit_cpu), median(loop_cpu)));
      std::fflush(stdout);
    }
  }
  return 0;
}

int rss(const std::string& bindir) {
  for (const auto& p : kPrograms)
    for (bool out : {false, true}) {
      Outcome d = spawn({bindir + "/" + (out ? p.out_name : p.name), "--init"}, {});
      std::printf("  %-12s %-4s peak RSS %6ld KiB\n", p.name, out ? "out" : "in", d.max_rss_kib);
    }
  return 0;
}

// The bare cost of n tool commands: the shaper's runner does no less per command.
int loop(long n) {
  for (long i = 0; i < n; ++i) {
    int st = std::system(kLoopCommand);
    (void)st;
  }
  return 0;
}

// The lines of a file that begin with the given text.
long count_lines(const std::string& file, const std::string& start) {
  std::ifstream in(file);
  long n = 0;
  for (std::string line; std::getline(in, line);) n += line.compare(0, start.size(), start) == 0;
  return n;
}

// The commands an "--init" run issues: a batch run against a tool that only
// counts, one for each start and each line of a batch file.
long count_commands(const std::vector<std::string>& argv) {
  constexpr const char* kCount = "/ips/.bench-count-batch";
  put("/ips/tc",
      "#!/bin/sh\n"
      "if [ \"$1\" = -force ] && [ \"$2\" = -batch ]; then wc -l < \"$3\"; else echo 1; fi >> \"$BENCH_COUNT\"\n",
      fs::perms(0755));
  unlink(kCount);
  spawn(argv, {"DOIT=1", "TC_BATCH=1", std::string("BENCH_COUNT=") + kCount});
  std::ifstream in(kCount);
  long n = 0;
  for (long v; in >> v;) n += v;
  return n;
}

// shaper-htb's "--init" with the real tc, command by command and as one
// batch. /ips/tc is a link to the real tc, so one command costs one shell and
// one tc start, as on the appliance. The kernel may lack sfq: its leaves
// then fail alike in both modes, which the failure columns show.
int batch(const std::string& bindir, const std::string& hosts, int runs, int percmd_runs) {
  constexpr const char* kTc = "/usr/sbin/tc";
  constexpr const char* kErr = "/ips/.bench-err";
  const Program& p = kPrograms[1];  // shaper-htb: the tree this kernel can hold
  std::printf("%-6s %-4s %8s %11s %9s %8s %12s %11s %8s %8s\n", "hosts", "dir", "commands",
              "one-by-one s", "batch s", "ratio", "one us/cmd", "batch us/cmd", "fail 1", "fail b");
  for (bool out : {false, true}) {
    std::vector<std::string> argv{bindir + "/" + (out ? p.out_name : p.name), "--init"};
    long n = count_commands(argv);
    std::error_code ec;
    fs::remove("/ips/tc", ec);
    fs::create_symlink(kTc, "/ips/tc");
    std::vector<double> one, many;
    long fail_one = 0, fail_batch = 0;
    auto timed = [&](bool in_batch) {
      std::vector<std::string> env{"DOIT=1"};
      if (in_batch) env.push_back("TC_BATCH=1");
      Outcome o = spawn(argv, env, kErr);
      (in_batch ? many : one).push_back(o.seconds);
      (in_batch ? fail_batch : fail_one) = count_lines(kErr, "error executing");
    };
    for (int r = 0; r < std::max(runs, percmd_runs); ++r) {
      if (r < percmd_runs) timed(false);
      if (r < runs) timed(true);
    }
    double a = median(one), b = median(many);
    std::printf("%-6s %-4s %8ld %11.2f %9.3f %8.1f %12.0f %11.0f %8ld %8ld\n", hosts.c_str(),
                out ? "out" : "in", n, a, b, b > 0 ? a / b : 0, n ? a * 1e6 / double(n) : 0,
                n ? b * 1e6 / double(n) : 0, fail_one, fail_batch);
    std::fflush(stdout);
  }
  fs::remove("/ips/tc");
  set_tool();
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: shaper-bench-helper fixture DIR HOSTS | measure BINDIR RUNS | rss BINDIR | "
               "loop N | batch BINDIR HOSTS RUNS PERCMD_RUNS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string cmd = argv[1];
  if (cmd == "fixture" && argc == 4) {
    make_fixture(argv[2], std::atoi(argv[3]));
    return 0;
  }
  if (cmd == "measure" && argc == 4) return measure(argv[2], std::max(1, std::atoi(argv[3])));
  if (cmd == "rss" && argc == 3) return rss(argv[2]);
  if (cmd == "loop" && argc == 3) return loop(std::atol(argv[2]));
  if (cmd == "batch" && argc == 6)
    return batch(argv[2], argv[3], std::max(1, std::atoi(argv[4])), std::max(1, std::atoi(argv[5])));
  return usage();
}
