// The page frame: how a page settles its language, labels and charset, and
// the frame part (header, document type, head, script block) of every row of
// the frame's table.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame_expect.h"
#include "rig.h"

namespace {

using namespace expect;

struct LangCase {
  const char* what;
  std::string query;
  const char* lang_file;  // ".lang" content; nullptr: no such file
  const char* config;     // ".config" content; nullptr: the sample's
  std::string message;    // what the loads report before the document type
  std::string lang;       // the language the page settles on
  std::string charset;
  std::string title;      // "_TITLE" as the script sees it
};

const char* const kSampleLang = "web lang=en\nweb languages=en pl\n";

const std::vector<LangCase>& lang_cases() {
  static const std::vector<LangCase> kCases = {
      {"RequestLanguageLoadsItsLabels", "lang=pl", kSampleLang, nullptr, "", "pl", "ISO-8859-2",
       "Wykresy ruchu"},
      {"RequestLanguageIsCutToTwo", "lang=plx", kSampleLang, nullptr, "", "pl", "ISO-8859-2",
       "Wykresy ruchu"},
      // Reading ".lang" sets the once-only flag: the labels stay unloaded.
      {"DefaultFromLangFileLeavesLabelsUnloaded", "opt=2", kSampleLang, nullptr, "", "en",
       "ISO-8859-2", "unset"},
      {"EmptyLanguageCountsAsAbsent", "lang=", kSampleLang, nullptr, "", "en", "ISO-8859-2",
       "unset"},
      {"ThreeLetterDefault", "", "web lang=eng\n", nullptr, "", "eng", "ISO-8859-2", "unset"},
      {"LangFileWithoutLangKey", "", "web languages=en pl\n", nullptr, "", "en", "ISO-8859-2",
       "unset"},
      // Without a readable ".lang" the flag stays clear and the English
      // labels load.
      {"NoLangFile", "", nullptr, nullptr, "can't fopen .//.lang errno 2<br>\n", "en",
       "ISO-8859-2", "Traffic graphs"},
      {"LanguageWithoutLabelFile", "lang=de", kSampleLang, nullptr,
       "can't fopen ./de/env errno 2<br>\n", "de", "ISO-8859-2", "unset"},
      // Anything but letters is treated as no language at all.
      {"LanguageWithDigitIsIgnored", "lang=p1", kSampleLang, nullptr, "", "en", "ISO-8859-2",
       "unset"},
      {"LanguageWithMarkupIsIgnored", "lang=%3Cb", kSampleLang, nullptr, "", "en", "ISO-8859-2",
       "unset"},
      {"LanguageWithQuoteIsIgnored", "lang=p%27", "web lang=pl\n", nullptr, "", "pl",
       "ISO-8859-2", "unset"},
      {"LanguageWithDotsIsIgnored", "lang=..", kSampleLang, nullptr, "", "en", "ISO-8859-2",
       "unset"},
      // The default of ".lang" obeys the same rule.
      {"LangFileValueWithMarkupIsIgnored", "", "web lang=x&&\n", nullptr, "", "en", "ISO-8859-2",
       "unset"},
      {"LangFileValueWithQuoteIsIgnored", "", "web lang=e'\n", nullptr, "", "en", "ISO-8859-2",
       "unset"},
      {"CharsetDefault", "lang=pl", kSampleLang, "web ALL=1\n", "", "pl", "ISO-8859-1",
       "Wykresy ruchu"},
  };
  return kCases;
}

void PrintTo(const LangCase& c, std::ostream* os) { *os << c.what; }

class FrameLanguage : public ::testing::TestWithParam<LangCase> {};

TEST_P(FrameLanguage, SettlesLanguageLabelsAndCharset) {
  const LangCase& c = GetParam();
  rig::Tree tree;
  tree.copy_from_source("appliance/www", "www");
  tree.copy_from_source("sample/www", "www");
  tree.script("www/xrd.sh", "printf '[%s]\\n' \"${_TITLE-unset}\"\n");
  if (c.lang_file)
    tree.write("www/.lang", c.lang_file);
  else
    std::remove(tree.path("www/.lang").c_str());
  if (c.config) tree.write("www/.config", c.config);

  auto r = rig::run(tree, {.argv = {rig::bin("web-rrd-x")},
                           .env = {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", c.query}},
                           .cwd = "www"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string frame = kHeader + c.message + kDoctype + head('B', "xrd", c.lang, "xrd", c.charset) +
                      block('S', c.lang);
  EXPECT_EQ(r.out.substr(0, frame.size()), frame);
  EXPECT_NE(r.out.find("[" + c.title + "]\n"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameLanguage, ::testing::ValuesIn(lang_cases()),
                         [](const auto& info) { return std::string(info.param.what); });

// The frame part of the page programs beyond the script pages. ".version" is
// missing from the web root, so the pages that load it say so first.
struct Row {
  const char* program;
  char head;
  const char* head_name;
  const char* js;
  char block;
  bool loads_version;
};

TEST(FrameRows, HeadAndScriptBlockOfEveryKind) {
  const std::vector<Row> rows = {
      {"web-settings", 'A', "setupall", "setupall", 'S', false},
      {"web-live", 'A', "details", "details", 'S', true},
      {"web-router", 'A', "setup", "setup", 'W', false},
      {"web-filters", 'A', "setup", "setup", 'W', false},
      {"web-profile-load", 'C', "load", "load", 'W', false},
      {"web-profile-save", 'C', "save", "save", 'W', false},
      {"web-password", 'B', "pass", "pl", '-', false},
      {"web-report", 'B', "mrd", "mrd", 'S', true},
      {"web-menu", 'M', "", "", 's', true},
  };
  rig::Tree tree;
  tree.copy_from_source("appliance/www", "www");
  tree.copy_from_source("sample/www", "www");
  std::remove(tree.path("www/.version").c_str());
  for (const Row& row : rows) {
    auto r = rig::run(tree, {.argv = {rig::bin(row.program)},
                             .env = {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "lang=pl"}},
                             .cwd = "www"});
    EXPECT_EQ(r.status, 0) << row.program << r.err;
    std::string frame = kHeader +
                        (row.loads_version ? "can't fopen .//.version errno 2<br>\n" : "") +
                        kDoctype + head(row.head, row.head_name, "pl", row.js, "ISO-8859-2") +
                        block(row.block, "pl");
    EXPECT_EQ(r.out.substr(0, frame.size()), frame) << row.program;
  }
}

// The two pages that write their own documents get only the header and the
// loads' messages from the frame.
TEST(FrameRows, OwnDocumentPagesGetNoFrameHead) {
  rig::Tree tree;
  tree.copy_from_source("appliance/www", "www");
  tree.copy_from_source("sample/www", "www");
  std::remove(tree.path("www/.config").c_str());
  for (const char* program : {"web-frames", "web-hostlist-in"}) {
    auto r = rig::run(tree, {.argv = {rig::bin(program)},
                             .env = {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "lang=pl"}},
                             .cwd = "www"});
    EXPECT_EQ(r.status, 0) << program << r.err;
    std::string start = kHeader + "can't fopen .//.config errno 2<br>\n";
    EXPECT_EQ(r.out.substr(0, start.size()), start) << program;
    EXPECT_EQ(r.out.find("<head> \n"), std::string::npos) << program;
    EXPECT_EQ(r.out.find("var lang="), std::string::npos) << program;
  }
}

}  // namespace
