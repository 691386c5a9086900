// The settings and label loader of the web build: files under the web root,
// and the message an unreadable file leaves in the page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "lanshaper.h"
#include "lib_helpers.h"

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

TEST_F(LibWebRoot, RootAndPathAreCutAtTheirLimits) {
  const string long_root(5000, 'r');
  lib_set_root(long_root.c_str());
  EXPECT_EQ(string(lib_root()), long_root.substr(0, 4096));
  const string page = capture_page([] { EXPECT_EQ(MyEnv("pl", "env", "", 1), 0); });
  // The path keeps the 4096 characters of the root; the system refuses it.
  const string want = "can't fopen " + long_root.substr(0, 4096) + " errno 36<br>\n";
  EXPECT_TRUE(page == want) << page.size() << " bytes: " << page.substr(page.size() - 20);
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
