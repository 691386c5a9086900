// A fixture web root for the settings, menu, host list bar and frameset
// pages: settings, version, default language, labels of two languages, and
// setup scripts that print "CALL <script>|<arg>|<arg>..." so a test reads
// back exactly what each script received.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "rig.h"

namespace admina {

using Env = std::vector<std::pair<std::string, std::string>>;

struct Site {
  rig::Tree t;

  Site() {
    t.write("www/.config", "x SUBNET=192.168.1.\n");
    t.write("www/.version", "x QVERSION=\"7.1 <b>\"\n");
    t.write("www/.lang", "x lang=pl\nx languages=en  pl\n");
    // The label of SUBNET holds a single quote; the script must get it whole.
    t.write("www/en/env",
            "SE _SET_SUBNET=Sub'net\nSE _SETTINGS_LAN=Local network\nSE _GSETTINGS_=Settings\n"
            "SE _SET_RSY_DAILY=Sync\nSE _RSY_HOURLY=hourly\nSE _RSY_DAILY=daily\nSE _RSY_OFF=off\n"
            "SE _SET_STR_ALG=Matching\nSE _SET_TOT_LIM=Limits\n"
            "QT _006=Flat\nQT _DATE=%Y|%m\nQT __001=Help\n"
            "QM _ROUTER=router\nQM _WSZ=all hosts\nQM _000=Live\nQM __001=Help\n"
            "Q _ANY=x\n");
    t.write("www/pl/env", "SE _SETTINGS_LAN=Siec lokalna\nQT _006=Plaski\nQM _ROUTER=ruter\n");
    for (const char* s : {"setup0.sh", "setup1.sh", "setup2.sh", "setup3.sh", "setupall.sh", "set.sh"})
      echo(std::string("setupall/") + s);
    echo("qos9.wy");
  }

  // www/<rel> prints "<tr><td>CALL <name>|<arg>|...</td></tr>" on one line.
  void echo(const std::string& rel) {
    std::string name = rel.substr(rel.rfind('/') + 1);
    t.script("www/" + rel, "printf '<tr><td>CALL %s' '" + name +
                               "'; for a in \"$@\"; do printf '|%s' \"$a\"; done; "
                               "printf '</td></tr>\\n'\n");
  }

  void config(const std::string& lines) { t.write("www/.config", "x SUBNET=192.168.1.\n" + lines); }

  // A GET request of the page program, run in the web root as the server
  // runs it; `name` is the invocation name (argv0).
  rig::Result get(const std::string& prog, const std::string& query, const Env& extra = {},
                  const std::string& name = "") const {
    rig::Run r;
    r.argv = {rig::bin(prog)};
    r.name = name;
    r.cwd = "www";
    r.env = {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}};
    for (const auto& e : extra) r.env.push_back(e);
    return rig::run(t, r);
  }
};

// Every match of group 1 of `re`, in order.
inline std::vector<std::string> all(const std::string& text, const std::string& re) {
  std::vector<std::string> out;
  std::regex rx(re);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), rx); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1].str());
  return out;
}

// Group 1 of the first match of `re`, or "<none>".
inline std::string first(const std::string& text, const std::string& re) {
  std::smatch m;
  std::regex rx(re);
  return std::regex_search(text, m, rx) ? m[1].str() : std::string("<none>");
}

inline bool has(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

// What the setup scripts received, one "script|arg|arg" per run, in order.
inline std::vector<std::string> calls(const std::string& out) { return all(out, "CALL ([^<]*)</td>"); }

}  // namespace admina
