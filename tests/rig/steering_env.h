// Names that steer the C library, the dynamic loader, the shell, tc,
// iptables, rrdtool or the locale, as a settings file would carry them. None
// is a settings key: the loader sets none of them, so none reaches the
// programs or the commands they start.
#pragma once

#include <string>
#include <vector>

namespace rigenv {

struct Steering {
  const char* name;
  const char* what;                 // what the name would steer
  const char* value = "/ips/evil";  // a value that would steer it
};

inline constexpr Steering kSteeringNames[] = {
    {"HZ", "tc's clock rate: every HTB burst", "1"},
    {"PROC_NET_PSCHED", "tc's tick and clock file"},
    {"PROC_ROOT", "iproute2's /proc"},
    {"TC_LIB_DIR", "tc's discipline modules"},
    {"LD_PRELOAD", "the dynamic loader: code in every program"},
    {"LD_LIBRARY_PATH", "the dynamic loader's library path"},
    {"GCONV_PATH", "the C library's character set modules"},
    {"GLIBC_TUNABLES", "the C library's tunables"},
    {"MALLOC_PERTURB_", "the C library's allocator"},
    {"LOCPATH", "the C library's locale files"},
    {"LC_ALL", "the locale of every tool's output", "pl_PL"},
    {"LANGUAGE", "gettext's message language"},
    {"TZ", "local time: dates and graphs", "EVIL-14"},
    {"TMPDIR", "where temporary files go"},
    {"PATH", "which programs the shell runs", "/ips/evil:/usr/bin:/bin"},
    {"IFS", "the shell's word splitting", "/"},
    {"ENV", "a file the shell runs"},
    {"BASH_ENV", "a file bash runs"},
    {"XTABLES_LIBDIR", "iptables' extension modules"},
    {"IPTABLES_LIB_DIR", "iptables' extension modules (old name)"},
    {"RRDCACHED_ADDRESS", "where rrdtool sends its updates"},
};

// The settings lines that set each name to its value ("export NAME=value").
inline std::string steering_lines() {
  std::string text;
  for (const auto& s : kSteeringNames) text += std::string("export ") + s.name + "=\"" + s.value + "\"\n";
  return text;
}

// The body of a tool (ips/tc, ips/iptables) that keeps the environment of
// its first call in ips/.rig/<tool>.env.
inline std::string recorder(const std::string& tool) {
  const std::string file = "/ips/.rig/" + tool + ".env";
  return "[ -s " + file + " ] || env >" + file + "\n";
}

// The text holds line as one whole line.
inline bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// The names of kSteeringNames that a recorded environment holds with the
// value the settings gave them.
inline std::vector<std::string> leaked(const std::string& recorded) {
  std::vector<std::string> names;
  for (const auto& s : kSteeringNames)
    if (has_line(recorded, std::string(s.name) + "=" + s.value)) names.push_back(s.name);
  return names;
}

}  // namespace rigenv
