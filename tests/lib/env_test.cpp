// The settings loader of the command-line build: file format, the once-only
// flag, and the appliance's own settings file at /ips/setup/.config.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "lanshaper.h"
#include "lib_helpers.h"
#include "rig.h"
#include "steering_env.h"

namespace {

using libtest::env;
using libtest::EnvGuard;
using libtest::TempDir;
using std::nullopt;
using std::optional;
using std::string;

// Variables the cases may set; each test starts with them unset.
#define LOADER_VARS {"ADR", "ADR ", "SNET", "SCAST", "SMASK", "SUBNET", "VPNS", "_TITLE", "1ADR", "-ADR"}

// Loads text as a settings file (forced, no prefix) and returns ADR.
optional<string> load_adr(const string& text) {
  TempDir t;
  t.write("f", text);
  enved = 0;
  EXPECT_EQ(MyEnv(t.dir.c_str(), "f", "", 1), 1);
  return env("ADR");
}

TEST(LibMyEnv, FileFormat) {
  struct Case {
    const char* text;
    optional<string> adr;
  } cases[] = {
      {"w ADR=1\n", "1"},
      {"w\tADR=1\n", "1"},
      {"ADR=1\n", nullopt},                 // all first word, empty entry
      {"\tADR=1\n", "1"},                    // empty first word
      {" x ADR=1\n", nullopt},               // indented
      {"# ADR=1\n#x ADR=1\n", nullopt},      // comments
      {"x #ADR=1\n", nullopt},               // first word is not a comment
      {"x ADR=\"a b\"\n", "a b"},
      {"x ADR=\"a\n", "a"},                  // each quote on its own
      {"x ADR=a\"\n", "a"},
      {"x ADR=\"\n", ""},
      {"x ADR='q' # note\n", "'q' # note"},
      {"x ADR=\n", ""},
      {"x ADR\n", ""},                        // no '=': name with the empty value
      {"x ADR=a=b\n", "a=b"},
      {"x ADR=1\r\n", "1\r"},                // carriage return stays
      {"x   ADR=1 \t \n", "1 \t"},          // spaces trimmed, tabs stay
      {"x ADR=1", nullopt},                   // last line without line feed
      {"x ADR=1\nx ADR=2\n", "2"},            // later lines win
      {"x ADR=1\n\n   \n# c\nx ADR=3\n", "3"},
  };
  for (const auto& c : cases) {
    EnvGuard guard(LOADER_VARS);
    EXPECT_EQ(load_adr(c.text), c.adr) << c.text;
  }
}

TEST(LibMyEnv, NamesBeginWithALetterOrUnderscore) {
  EnvGuard guard(LOADER_VARS);
  load_adr("x 1ADR=1\nx -ADR=1\nx _TITLE=1\nx ADR = 1 \n");
  EXPECT_EQ(env("1ADR"), nullopt);
  EXPECT_EQ(env("-ADR"), nullopt);
  EXPECT_EQ(env("_TITLE"), "1");
  EXPECT_EQ(env("ADR"), nullopt);
  EXPECT_EQ(env("ADR "), nullopt);  // a blank before "=" makes no setting name
}

// The loader sets the settings' own keys, the label keys and the keys of
// network devices by their names; nothing else, so nothing a file says
// steers the loader, the C library, the shell or the tools a program starts
// (the generators run in the apply service and their commands inherit what
// they load).
TEST(LibMyEnv, SetsOnlyTheSettingsOwnKeys) {
  const char* kept[] = {
      "ADR", "QOS_BAND_IN", "IP_MARKS", "TC_BATCH", "QOS_SHARED_BAND", "SHAPER", "DOIT", "charset",
      "lang", "languages", "_TITLE", "__001", "_SET_QOS_IFB",
      // Device keys: names with dots, dashes and "@", up to 15 characters.
      "IP_eth0", "IP_eth0.5", "IP_br-lan", "IP_wg-office", "IP_a@b", "IP_123456789012345"};
  std::vector<const char*> refused = {
      "IP_", "IP_.", "IP_..", "IP_-x", "IP_a/b", "IP_a:b", "IP_1234567890123456", "QOS.X", "QOS-X",
      "ADR2", "Adr", "adr", "_", "__", "_title", "_POSIX2_VERSION", "LS_ROOT", "LS_BIN", "TC_LIST",
      "REMOTE_USER", "QUERY_STRING", "SHELLOPTS", "PS4", "BASH_FUNC_f%%", "IPTABLES_REAL"};
  for (const auto& s : rigenv::kSteeringNames) refused.push_back(s.name);
  std::vector<string> names(std::begin(kept), std::end(kept));
  names.insert(names.end(), refused.begin(), refused.end());
  EnvGuard guard(names);
  string file;
  for (const auto& n : names) file += "export " + n + "=\"/tmp/x\"\n";
  TempDir t;
  t.write("f", file);
  enved = 0;
  ASSERT_EQ(MyEnv(t.dir.c_str(), "f", "", 1), 1);
  for (const char* n : kept) EXPECT_EQ(env(n), "/tmp/x") << n;
  for (const char* n : refused) EXPECT_EQ(env(n), nullopt) << n;
}

TEST(LibMyEnv, DeviceNames) {
  for (const char* ok : {"eth0", "eth0.5", "br-lan", "wg-office", "a", "x@y", "123456789012345"})
    EXPECT_TRUE(device_name_ok(ok)) << ok;
  for (const char* bad : {"", ".", "..", "-x", "a/b", "a:b", "a b", "a\tb", "a;b", "$(x)", "1234567890123456"})
    EXPECT_FALSE(device_name_ok(bad)) << bad;
}

// The pages' scripts take a device's key by the same rule as the loader and
// read its value from the settings files (sh keeps no such name in its
// environment, and it is no shell variable): the web root's first, then the
// appliance's, also with the settings cache on. Their label loader sets
// label keys alone.
TEST(LibMyEnv, ScriptsReadDeviceKeysByTheSameRule) {
  const char* names[] = {"eth0", "eth0.5", "br-lan", "wg-office", "x@y", "123456789012345", ".", "..", "-x",
                         "a/b", "a:b", "a;b", "$(x)", "a*", "1234567890123456", ""};
  rig::Tree tree;
  tree.write("www/.config", "web IP_eth0.5=192.168.5.1\n");
  // The scripts' helpers load the value rules from beside them.
  tree.write("www/rules.sh", libtest::slurp(rig::source("appliance/www/rules.sh")));
  tree.write("ips/setup/.config",
             "export IP_eth0.5=\"10.0.0.9\"\nexport IP_br-lan=\"192.168.6.1\"\nexport LANDEV=\"eth0.5 br-lan\"\n");
  tree.write("www/en/env", "* _TITLE=Settings\n* HZ=1\nSE PATH=/ips\nSE _POSIX2_VERSION=1\n");
  string script = ". " + rig::source("appliance/www/common.sh") + "\nfor n in";
  for (const char* n : names) script += " '" + string(n) + "'";
  script +=
      "; do is_device_key \"IP_$n\" && echo \"yes $n\" || echo \"no $n\"; done\n"
      "for c in '' 1; do [ -z \"$c\" ] || conf_cache_on\n"
      "  for k in IP_eth0.5 IP_br-lan IP_wg-office; do setting_to v \"$k\"; echo \"$k=$v\"; done; done\n"
      // The scripts' own label loader takes label keys alone, too.
      "p=$PATH; QUERY_STRING=lang=en; load_labels SE\n"
      "echo \"$_TITLE ${HZ-no} ${_POSIX2_VERSION-no} $([ \"$PATH\" = \"$p\" ] && echo same)\"\n";
  auto r = rig::run(tree, {.argv = {"/bin/sh", "-c", script}, .cwd = "www"});
  ASSERT_EQ(r.status, 0) << r.err;
  string expected;
  for (const char* n : names) expected += string(device_name_ok(n) ? "yes " : "no ") + n + "\n";
  for (int pass = 0; pass < 2; ++pass) expected += "IP_eth0.5=192.168.5.1\nIP_br-lan=192.168.6.1\nIP_wg-office=\n";
  expected += "Settings no no same\n";
  EXPECT_EQ(r.out, expected);
  // The site's sockets: the router's address on each LAN device is asked for
  // (neither is on the namespace's devices, so both are named and left out).
  auto site = rig::run(tree, {.argv = {"/bin/sh", rig::source("appliance/bin/lanshaper-site-listen"), "8441",
                                       "/ips/setup/.config", "/ips/none"},
                              .netns = true});
  EXPECT_NE(site.out.find("# 10.0.0.9 is not on this machine now"), string::npos) << site.out;
  EXPECT_NE(site.out.find("# 192.168.6.1 is not on this machine now"), string::npos) << site.out;
}

TEST(LibMyEnv, PrefixSelectsTaggedLines) {
  const string labels =
      "SE _LA=se\nSEX _LB=sex\n* _LC=all\nQT _LD=qt\nS _LE=s\n\t_LF=tab\n";
  struct Case {
    const char* prefix;
    const char* loaded;  // which of A..F end up set
  } cases[] = {
      {"SE", "ABC"},
      {"Q", "CD"},
      {"", "ABCDEF"},
      {nullptr, "ABCDEF"},
  };
  for (const auto& c : cases) {
    EnvGuard guard({"_LA", "_LB", "_LC", "_LD", "_LE", "_LF"});
    TempDir t;
    t.write("pl/env", labels);
    EXPECT_EQ(MyEnv(t.dir.c_str(), "pl/env", c.prefix, 1), 1);
    string got;
    for (char v : string("ABCDEF")) {
      if (env(("_L" + string(1, v)).c_str())) got += v;
    }
    EXPECT_EQ(got, c.loaded) << (c.prefix ? c.prefix : "(null)");
  }
}

TEST(LibMyEnv, LongLinesAreReadInPiecesOfTheLineLimit) {
  EnvGuard guard(LOADER_VARS);
  const int old = setlinelimit(1023);
  const string value = libtest::digits(1023 - 6);
  // The first piece holds "x ADR=" and the value up to the limit; the rest
  // of the line is a line of its own.
  load_adr("x ADR=" + value + "y\tSNET=2\n");
  setlinelimit(old);
  EXPECT_EQ(env("ADR"), value);
  EXPECT_EQ(env("SNET"), "2");
}

TEST(LibMyEnv, KeepsUnmentionedVariablesAndLaterFilesWin) {
  EnvGuard guard(LOADER_VARS);
  setenv("SNET", "from the program", 1);
  TempDir t;
  t.write("a", "x ADR=1\nx SCAST=1\n");
  t.write("b", "x ADR=2\n");
  EXPECT_EQ(MyEnv(t.dir.c_str(), "a", "", 1), 1);
  EXPECT_EQ(MyEnv(t.dir.c_str(), "b", "", 1), 1);
  EXPECT_EQ(env("ADR"), "2");
  EXPECT_EQ(env("SNET"), "from the program");
  EXPECT_EQ(env("SCAST"), "1");
}

TEST(LibMyEnv, OnceOnlyFlag) {
  EnvGuard guard(LOADER_VARS);
  TempDir t;
  t.write("f", "x ADR=1\n");
  const char* d = t.dir.c_str();

  enved = 0;  // the first non-forced load reads; the next returns 2 unread
  EXPECT_EQ(MyEnv(d, "f", "", 0), 1);
  EXPECT_EQ(MyEnv(d, "missing", "", 0), 2);
  EXPECT_EQ(MyEnv(d, "f", "", 1), 1);  // forced loads always run

  enved = 0;  // a forced load that opened its file sets the flag
  EXPECT_EQ(MyEnv(d, "f", "", 1), 1);
  EXPECT_EQ(enved, 1);
  EXPECT_EQ(MyEnv(d, "f", "", 0), 2);

  enved = 0;  // a forced load that failed leaves it clear
  EXPECT_EQ(MyEnv(d, "missing", "", 1), 0);
  EXPECT_EQ(enved, 0);
  EXPECT_EQ(MyEnv(d, "f", "", 0), 1);

  enved = 0;  // a failed non-forced load still sets it
  EXPECT_EQ(MyEnv(d, "missing", "", 0), 0);
  EXPECT_EQ(enved, 1);
  EXPECT_EQ(MyEnv(d, "f", "", 0), 2);
}

TEST(LibMyEnv, MissingFileReturnsZeroSilently) {
  TempDir t;
  const string out = libtest::capture_stdout([&] { EXPECT_EQ(MyEnv(t.dir.c_str(), "none", "", 1), 0); });
  EXPECT_EQ(out, "");
}

TEST(LibMyEnv, ComposesAgainstTheRootSlash) {
  EnvGuard guard(LOADER_VARS);
  EXPECT_STREQ(lib_root(), "/");
  TempDir t;
  t.write("f", "x ADR=abs\n");
  // Empty dir and an absolute file name: three slashes in a row.
  EXPECT_EQ(MyEnv("", t.path("f").c_str(), "", 1), 1);
  EXPECT_EQ(env("ADR"), "abs");
  // A name longer than a path may be is cut and does not open.
  const string deep(5000, 'd');
  EXPECT_EQ(MyEnv(deep.c_str(), "f", "", 1), 0);
}

TEST(LibEnvLookups, FallBackToTheKeyOrTheEmptyText) {
  EnvGuard guard({"_LS_LABEL"});
  EXPECT_STREQ(Env0("_LS_LABEL"), "_LS_LABEL");
  EXPECT_STREQ(Env_("_LS_LABEL"), "");
  setenv("_LS_LABEL", "Title", 1);
  EXPECT_STREQ(Env0("_LS_LABEL"), "Title");
  EXPECT_STREQ(Env_("_LS_LABEL"), "Title");
  setenv("_LS_LABEL", "", 1);
  EXPECT_STREQ(Env0("_LS_LABEL"), "");  // set but empty is still set
}

// Runs inside the rig's namespace only (started by the test below): loads
// the appliance's settings the way the generators do.
TEST(DISABLED_LibInRig, LoadsApplianceSettings) {
  EXPECT_EQ(MyEnv("", "/ips/setup/.config", "", 1), 1);
  EXPECT_EQ(env("QOS_BAND_IN"), "2048");
  EXPECT_EQ(env("ANYDEV"), "eth0");
  EXPECT_EQ(MyEnv("", "/ips/setup/.version", "", 1), 0);
}

TEST(LibMyEnv, ReadsTheApplianceSettingsAtIpsSetup) {
  char self[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  rig::Tree tree;
  tree.write("ips/setup/.config", "# settings\nx QOS_BAND_IN=2048\nx ANYDEV=\"eth0\"\n");
  auto r = rig::run(tree, {.argv = {self, "--gtest_also_run_disabled_tests",
                                    "--gtest_filter=DISABLED_LibInRig.LoadsApplianceSettings"}});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), string::npos) << r.out;
}

// The longest lines the pages write into the appliance's settings (the host
// list with every host and group number, a device list and an address list
// of a thousand entries, each value in double quotes) are cut by every
// reader: the remainders set no variable of their own.
TEST(LibMyEnv, RemaindersOfTheLongestSettingsSetNothing) {
  string all, devices, addresses;
  for (int n = 2; n <= 590; ++n) {
    if (n != 255) all += (all.empty() ? "" : " ") + std::to_string(n);
  }
  for (int n = 0; n < 1000; ++n) {
    devices += (devices.empty() ? "" : " ") + ("vlan-off" + std::to_string(n % 10) + "." + std::to_string(n));
    addresses += (addresses.empty() ? "" : " ") + ("10." + std::to_string(n / 250) + "." + std::to_string(n % 250) + ".0/24");
  }
  const string text = "export ALL=\"" + all + "\"\nexport LANDEV=\"" + devices +
                      "\"\nexport BLACK_IP=\"" + addresses + "\"\nexport ADR=\"1\"\n";
  auto names = [] {
    std::vector<string> v;
    for (char** e = environ; *e; ++e) v.emplace_back(*e, std::strcspn(*e, "="));
    return v;
  };
  for (int limit : {1023, 2047, 4096}) {
    EnvGuard guard({"ALL", "LANDEV", "BLACK_IP", "ADR"});
    const std::vector<string> before = names();
    const int old = setlinelimit(limit);
    load_adr(text);
    setlinelimit(old);
    std::vector<string> added;
    for (const string& n : names()) {
      if (std::find(before.begin(), before.end(), n) == before.end()) added.push_back(n);
    }
    std::sort(added.begin(), added.end());
    EXPECT_EQ(added, (std::vector<string>{"ADR", "ALL", "BLACK_IP", "LANDEV"})) << limit;
    EXPECT_EQ(env("ADR"), "1") << limit;
  }
}

}  // namespace
