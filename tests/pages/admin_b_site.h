// A fixture web root for the live, setup, form and report pages: settings,
// version, default language, labels of two languages, and scripts that print
// their name and arguments so a test can read back each command line.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "rig.h"

namespace adminb {

using Env = std::vector<std::pair<std::string, std::string>>;

struct Site {
  rig::Tree t;

  Site() {
    t.write("www/.config", "x charset=UTF-8\nx CL_P2P=250\nx CL_IPP2P=0\n");
    t.write("www/.version", "x QVERSION=\"13.2 beta\"\n");
    t.write("www/.lang", "x lang=pl\n");
    t.write("www/en/env",
            "DE _SHOW=Clock\nDE _10S=Ten\nDE _LAST_10S=Last ten\nDE _ANY=Any\n"
            "DE _ANY_PERIOD=Any period\nDE _REF=Refresh\nDE _PAU=Pause\nDE __001=Help\n"
            "RE _SETTINGS_=Settings\nRE _ROUTER=Router\nRE _BLACK_LIST=Black list\n"
            "RE _STRINGS_LIST=String lists\n"
            "LO _TITLE=Load profile\nLO _CONFIRM=Sure?\nLO _EMPTY=Nothing chosen\n"
            "LO _DELETE=Delete it?\nLO _PROFILES=Profiles\nLO _BTN_SET=Load\n"
            "LO _BTN_CANCEL=Cancel\nLO _BTN_DELETE=Delete\n"
            "SA _TITLE=Save profile\nSA _PROFILE=Name\nSA _PROFILES=Profiles\nSA _BTN_SET=Save\n"
            "SA _BTN_CANCEL=Cancel\n"
            "PA _TITLE=Password\nPA _OLD_PASS=Current password\nPA _NEW_PASS=New password for\nPA _NEW_PASS2=Again\n"
            "PA _BTN_SET=Change\nPA _BTN_CANCEL=Cancel\n"
            "RR _PRI_MRD=Report\nRR _WWW=http://example.org/ls\n");
    t.write("www/pl/env", "DE _SHOW=Zegar\nRE _ROUTER=Ruter\nRR _PRI_MRD=Raport\n");
    for (const char* s : {"qos2_last_minute.sh", "qos3_last_minute.sh", "qos4_last_minute.sh",
                          "setup1/scli.sh", "setup1/sser.sh", "setup1/sdnat.sh",
                          "setup1/srall.sh", "setup1/ssall.sh", "load_prep.sh", "save_prep.sh",
                          "mrd.sh"})
      echo(s);
  }

  // www/<rel> prints "[<rel> <arg1> <arg2> ...]" on one line.
  void echo(const std::string& rel) {
    t.script("www/" + rel, "printf '[%s' '" + rel +
                               "'; for a in \"$@\"; do printf ' <%s>' \"$a\"; done; echo ']'\n");
  }

  // A GET request of the page program, run in the web root as the server does.
  rig::Result get(const std::string& prog, const std::string& query, const Env& extra = {}) const {
    rig::Run r;
    r.argv = {rig::bin(prog)};
    r.cwd = "www";
    r.env = {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}, {"SERVER_NAME", "localhost"}};
    for (const auto& e : extra) r.env.push_back(e);
    return rig::run(t, r);
  }
};

// The page from its <body> tag on.
inline std::string body(const std::string& out) {
  size_t at = out.find("<body");
  return at == std::string::npos ? std::string() : out.substr(at);
}

// The text between the first `open` and the `close` after it.
inline std::string between(const std::string& s, const std::string& open, const std::string& close) {
  size_t a = s.find(open);
  if (a == std::string::npos) return "<no " + open + ">";
  a += open.size();
  size_t b = s.find(close, a);
  return b == std::string::npos ? s.substr(a) : s.substr(a, b - a);
}

inline bool has(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

inline size_t count(const std::string& s, const std::string& part) {
  size_t n = 0;
  for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

}  // namespace adminb
