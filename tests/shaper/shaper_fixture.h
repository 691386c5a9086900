// A small appliance for the shaper tests: a settings file built from a few
// keys, per-host files under /ips, and runs of a shaper in either direction.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "rig.h"

namespace shtest {

enum Dir { In, Out };

struct Appliance {
  rig::Tree t;
  std::map<std::string, std::string> config = {
      {"SUBNET", "192.168.1."}, {"ADR", "1"},          {"SNET", "0"},
      {"SMASK", "24"},          {"SCAST", "255"},      {"OURDEV", "eth1"},
      {"ANYDEV", "eth0"},       {"ANYIP", "10.0.0.2"}, {"QOS_BAND_IN", "100"},
      {"QOS_BAND_OUT", "50"},
  };

  Appliance& set(const std::string& key, const std::string& value) {
    config[key] = value;
    return *this;
  }
  Appliance& unset(const std::string& key) {
    config.erase(key);
    return *this;
  }
  // A file under /ips (rel without the leading "ips/").
  Appliance& file(const std::string& rel, const std::string& text) {
    t.write("ips/" + rel, text);
    return *this;
  }

  // Runs program (e.g. "shaper-hfsc") under its in or out name. DOIT=1 unless
  // dry; extra holds further environment.
  rig::Result run(const std::string& program, Dir dir, std::vector<std::string> args,
                  bool dry = false,
                  std::vector<std::pair<std::string, std::string>> extra = {}) {
    std::string text;
    for (const auto& [k, v] : config) text += "s " + k + "=" + v + "\n";
    t.write("ips/setup/.config", text);
    rig::Run r;
    r.argv = {rig::bin(program)};
    r.argv.insert(r.argv.end(), args.begin(), args.end());
    if (dir == Out) r.name = "." + program + ".out";
    if (!dry) r.env.push_back({"DOIT", "1"});
    r.env.insert(r.env.end(), extra.begin(), extra.end());
    return rig::run(t, r);
  }

  // Every command the fake tc received, arguments joined by one space.
  std::vector<std::string> tc() const { return t.lines("tc"); }

  // The commands that hold every one of the given texts.
  std::vector<std::string> tc_with(std::initializer_list<std::string> parts) const {
    std::vector<std::string> found;
    for (const std::string& line : tc()) {
      bool all = true;
      for (const std::string& p : parts) all = all && line.find(p) != std::string::npos;
      if (all) found.push_back(line);
    }
    return found;
  }
};

// The lines of a text that begin with the given text.
inline std::vector<std::string> lines_starting(const std::string& text, const std::string& start) {
  std::vector<std::string> found;
  for (const std::string& line : rig::split_lines(text))
    if (line.compare(0, start.size(), start) == 0) found.push_back(line);
  return found;
}

}  // namespace shtest
