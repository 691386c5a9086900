// The settings and label loader of the web build: files under the web root,
// and the message an unreadable file leaves in the page.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "lanshaper.h"
#include "lib_helpers.h"
#include "steering_env.h"

namespace {

using libtest::capture_page;
using libtest::env;
using libtest::EnvGuard;
using libtest::TempDir;
using std::string;

// Runs the test inside a fresh directory, as the web server runs a page in
// the web tree, and puts the root back to "./" afterwards.
class LibWebRoot : public ::testing::Test {
 protected:
  TempDir tree;
  char old_cwd[PATH_MAX] = {};
  void SetUp() override {
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(chdir(tree.dir.c_str()), 0);
  }
  void TearDown() override {
    lib_set_root("./");
    ASSERT_EQ(chdir(old_cwd), 0);
  }
};

TEST_F(LibWebRoot, LoadsSettingsAndLabelsOfTheWebRoot) {
  EnvGuard guard({"charset", "lang", "_TITLE", "_QT", "_ALL", "_SE"});
  EXPECT_STREQ(lib_root(), "./");
  tree.write(".config", "x charset=iso-8859-2\nx lang=pl\n");
  tree.write("pl/env", "SE _TITLE=Ustawienia\nQT _QT=x\n* _ALL=\"wszystkie\"\nSEX _SE=longer\n");
  const string page = capture_page([] {
    EXPECT_EQ(MyEnv("", ".config", "", 1), 1);
    EXPECT_EQ(MyEnv("pl", "env", "SE", 1), 1);
  });
  EXPECT_EQ(page, "");
  EXPECT_EQ(env("charset"), "iso-8859-2");
  EXPECT_EQ(env("_TITLE"), "Ustawienia");
  EXPECT_EQ(env("_ALL"), "wszystkie");
  EXPECT_EQ(env("_SE"), "longer");
  EXPECT_EQ(env("_QT"), std::nullopt);
  EXPECT_STREQ(Env0("_QT"), "_QT");
}

TEST_F(LibWebRoot, UnreadableFileIsReportedInThePage) {
  struct Case {
    const char* root;
    const char* dir;
    const char* file;
    const char* message;
  } cases[] = {
      {"./", "", ".version", "can't fopen .//.version errno 2<br>\n"},
      {"./", "pl", "env", "can't fopen ./pl/env errno 2<br>\n"},
      {"site", "pl", "env", "can't fopen site/pl/env errno 2<br>\n"},
      {"site/", "", ".lang", "can't fopen site//.lang errno 2<br>\n"},
  };
  for (const auto& c : cases) {
    lib_set_root(c.root);
    const string page = capture_page([&] { EXPECT_EQ(MyEnv(c.dir, c.file, "", 1), 0); });
    EXPECT_EQ(page, c.message);
  }
}

// The message lands in a page: a name that holds markup shows as text.
TEST_F(LibWebRoot, ReportedNamesAreEscapedForThePage) {
  lib_set_root("<script>alert('x')&\"</script>");
  const string page = capture_page([] { EXPECT_EQ(MyEnv("", ".config", "", 1), 0); });
  EXPECT_EQ(page,
            "can't fopen &lt;script&gt;alert(&#39;x&#39;)&amp;&quot;&lt;/script&gt;//.config errno 2<br>\n");
}

// Something that is not a regular file in place of a settings file is
// reported like a file that cannot be opened, at once: a FIFO without a
// writer would otherwise hold the page for good.
TEST_F(LibWebRoot, FifoOrDirectoryIsReportedWithoutWaiting) {
  ASSERT_EQ(mkfifo(tree.path(".config").c_str(), 0644), 0);
  tree.write("pl/.keep", "");
  alarm(20);  // a hang ends the test program instead of the run
  const string fifo = capture_page([] { EXPECT_EQ(MyEnv("", ".config", "", 1), 0); });
  const string dir = capture_page([] { EXPECT_EQ(MyEnv("", "pl", "", 1), 0); });
  alarm(0);
  EXPECT_EQ(fifo, "can't fopen .//.config errno 22<br>\n");
  EXPECT_EQ(dir, "can't fopen .//pl errno 21<br>\n");
}

TEST_F(LibWebRoot, RootAndPathAreCutAtTheirLimits) {
  const string long_root(5000, 'r');
  lib_set_root(long_root.c_str());
  EXPECT_EQ(string(lib_root()), long_root.substr(0, 4096));
  const string page = capture_page([] { EXPECT_EQ(MyEnv("pl", "env", "", 1), 0); });
  // The path keeps the 4096 characters of the root; the system refuses it.
  const string want = "can't fopen " + long_root.substr(0, 4096) + " errno 36<br>\n";
  EXPECT_TRUE(page == want) << page.size() << " bytes: " << page.substr(page.size() - 20);
}

// The page programs' loader sets the same names as the generators': the
// security review's names in the web root's settings and label files reach
// no page and no script it runs; a device's key and the labels do.
TEST_F(LibWebRoot, SetsOnlyTheSettingsOwnKeys) {
  std::vector<string> names = {"IP_eth0.5", "_TITLE"};
  for (const auto& s : rigenv::kSteeringNames) names.push_back(s.name);
  EnvGuard guard(names);
  tree.write(".config", "web IP_eth0.5=192.168.5.1\n" + rigenv::steering_lines());
  tree.write("en/env", "* _TITLE=Settings\n" + rigenv::steering_lines());
  EXPECT_EQ(MyEnv("", ".config", "", 1), 1);
  EXPECT_EQ(MyEnv("en", "env", "SE", 1), 1);
  EXPECT_EQ(env("IP_eth0.5"), "192.168.5.1");
  EXPECT_EQ(env("_TITLE"), "Settings");
  for (const auto& s : rigenv::kSteeringNames) EXPECT_EQ(env(s.name), std::nullopt) << s.name;
}

TEST_F(LibWebRoot, ReadsLinesOf2047Characters) {
  EnvGuard guard({"_LONG", "_NEXT"});
  const string value = libtest::digits(2047 - 8);
  tree.write(".config", "* _LONG=" + value + "z\t_NEXT=1\n");
  EXPECT_EQ(MyEnv("", ".config", "", 1), 1);
  EXPECT_EQ(env("_LONG"), value);
  EXPECT_EQ(env("_NEXT"), "1");
}

}  // namespace
