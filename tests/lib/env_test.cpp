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

namespace {

using libtest::env;
using libtest::EnvGuard;
using libtest::TempDir;
using std::nullopt;
using std::optional;
using std::string;

// Variables the cases may set; each test starts with them unset.
#define LOADER_VARS {"LSA", "LSA ", "LSB", "LSC", "LSD", "LSE", "LSF", "_LSA", "1LSA", "-LSA"}

// Loads text as a settings file (forced, no prefix) and returns LSA.
optional<string> load_lsa(const string& text) {
  TempDir t;
  t.write("f", text);
  enved = 0;
  EXPECT_EQ(MyEnv(t.dir.c_str(), "f", "", 1), 1);
  return env("LSA");
}

TEST(LibMyEnv, FileFormat) {
  struct Case {
    const char* text;
    optional<string> lsa;
  } cases[] = {
      {"w LSA=1\n", "1"},
      {"w\tLSA=1\n", "1"},
      {"LSA=1\n", nullopt},                 // all first word, empty entry
      {"\tLSA=1\n", "1"},                    // empty first word
      {" x LSA=1\n", nullopt},               // indented
      {"# LSA=1\n#x LSA=1\n", nullopt},      // comments
      {"x #LSA=1\n", nullopt},               // first word is not a comment
      {"x LSA=\"a b\"\n", "a b"},
      {"x LSA=\"a\n", "a"},                  // each quote on its own
      {"x LSA=a\"\n", "a"},
      {"x LSA=\"\n", ""},
      {"x LSA='q' # note\n", "'q' # note"},
      {"x LSA=\n", ""},
      {"x LSA\n", ""},                        // no '=': name with the empty value
      {"x LSA=a=b\n", "a=b"},
      {"x LSA=1\r\n", "1\r"},                // carriage return stays
      {"x   LSA=1 \t \n", "1 \t"},          // spaces trimmed, tabs stay
      {"x LSA=1", nullopt},                   // last line without line feed
      {"x LSA=1\nx LSA=2\n", "2"},            // later lines win
      {"x LSA=1\n\n   \n# c\nx LSA=3\n", "3"},
  };
  for (const auto& c : cases) {
    EnvGuard guard(LOADER_VARS);
    EXPECT_EQ(load_lsa(c.text), c.lsa) << c.text;
  }
}

TEST(LibMyEnv, NamesAreLettersDigitsAndUnderscoresBeginningWithALetterOrUnderscore) {
  EnvGuard guard(LOADER_VARS);
  load_lsa("x 1LSA=1\nx -LSA=1\nx _LSA=1\nx LSA = 1 \n");
  EXPECT_EQ(env("1LSA"), nullopt);
  EXPECT_EQ(env("-LSA"), nullopt);
  EXPECT_EQ(env("_LSA"), "1");
  EXPECT_EQ(env("LSA"), nullopt);
  EXPECT_EQ(env("LSA "), nullopt);  // a blank before "=" makes no setting name
}

// What steers the loader, the shell or the tools a program starts is never
// set from a file (the generators run in the apply service and their
// commands inherit what they load); names that only look alike are.
TEST(LibMyEnv, RefusesNamesThatSteerWhatItStarts) {
  const char* refused[] = {"LD_PRELOAD", "LD_LIBRARY_PATH", "LD_AUDIT", "GLIBC_TUNABLES", "MALLOC_CHECK_",
                           "GCONV_PATH", "PATH", "IFS", "ENV", "BASH_ENV", "BASH_FUNC_f%%", "SHELLOPTS",
                           "PS4", "TMPDIR", "IPTABLES_REAL", "XTABLES_LIBDIR", "TC_LIB_DIR", "LS_BIN",
                           "QOS.X", "QOS-X", "QOS/X"};
  const char* kept[] = {"LD", "PATHS", "XPATH", "QOS_LD_PRELOAD", "ENV2", "IPTABLES", "ls_bin"};
  std::vector<string> names(std::begin(refused), std::end(refused));
  names.insert(names.end(), std::begin(kept), std::end(kept));
  EnvGuard guard(names);
  string file;
  for (const auto& n : names) file += "export " + n + "=\"/tmp/x\"\n";
  TempDir t;
  t.write("f", file);
  enved = 0;
  ASSERT_EQ(MyEnv(t.dir.c_str(), "f", "", 1), 1);
  for (const char* n : refused) EXPECT_EQ(env(n), nullopt) << n;
  for (const char* n : kept) EXPECT_EQ(env(n), "/tmp/x") << n;
}

TEST(LibMyEnv, PrefixSelectsTaggedLines) {
  const string labels =
      "SE LSA=se\nSEX LSB=sex\n* LSC=all\nQT LSD=qt\nS LSE=s\n\tLSF=tab\n";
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
    EnvGuard guard(LOADER_VARS);
    TempDir t;
    t.write("pl/env", labels);
    EXPECT_EQ(MyEnv(t.dir.c_str(), "pl/env", c.prefix, 1), 1);
    string got;
    for (char v : string("ABCDEF")) {
      if (env(("LS" + string(1, v)).c_str())) got += v;
    }
    EXPECT_EQ(got, c.loaded) << (c.prefix ? c.prefix : "(null)");
  }
}

TEST(LibMyEnv, LongLinesAreReadInPiecesOfTheLineLimit) {
  EnvGuard guard(LOADER_VARS);
  const int old = setlinelimit(1023);
  const string value = libtest::digits(1023 - 6);
  // The first piece holds "x LSA=" and the value up to the limit; the rest
  // of the line is a line of its own.
  load_lsa("x LSA=" + value + "y\tLSB=2\n");
  setlinelimit(old);
  EXPECT_EQ(env("LSA"), value);
  EXPECT_EQ(env("LSB"), "2");
}

TEST(LibMyEnv, KeepsUnmentionedVariablesAndLaterFilesWin) {
  EnvGuard guard(LOADER_VARS);
  setenv("LSB", "from the program", 1);
  TempDir t;
  t.write("a", "x LSA=1\nx LSC=1\n");
  t.write("b", "x LSA=2\n");
  EXPECT_EQ(MyEnv(t.dir.c_str(), "a", "", 1), 1);
  EXPECT_EQ(MyEnv(t.dir.c_str(), "b", "", 1), 1);
  EXPECT_EQ(env("LSA"), "2");
  EXPECT_EQ(env("LSB"), "from the program");
  EXPECT_EQ(env("LSC"), "1");
}

TEST(LibMyEnv, OnceOnlyFlag) {
  EnvGuard guard(LOADER_VARS);
  TempDir t;
  t.write("f", "x LSA=1\n");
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
  t.write("f", "x LSA=abs\n");
  // Empty dir and an absolute file name: three slashes in a row.
  EXPECT_EQ(MyEnv("", t.path("f").c_str(), "", 1), 1);
  EXPECT_EQ(env("LSA"), "abs");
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
                      "\"\nexport BLACK_IP=\"" + addresses + "\"\nexport LSA=\"1\"\n";
  auto names = [] {
    std::vector<string> v;
    for (char** e = environ; *e; ++e) v.emplace_back(*e, std::strcspn(*e, "="));
    return v;
  };
  for (int limit : {1023, 2047, 4096}) {
    EnvGuard guard({"ALL", "LANDEV", "BLACK_IP", "LSA"});
    const std::vector<string> before = names();
    const int old = setlinelimit(limit);
    load_lsa(text);
    setlinelimit(old);
    std::vector<string> added;
    for (const string& n : names()) {
      if (std::find(before.begin(), before.end(), n) == before.end()) added.push_back(n);
    }
    std::sort(added.begin(), added.end());
    EXPECT_EQ(added, (std::vector<string>{"ALL", "BLACK_IP", "LANDEV", "LSA"})) << limit;
    EXPECT_EQ(env("LSA"), "1") << limit;
  }
}

}  // namespace
