// The administration interface as a browser opens it: lighttpd serves the
// sample web root, the frameset names its frames, and every frame that is a
// page program of ours answers with a complete document.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "httpd.h"
#include "rig.h"

namespace {

const std::vector<std::string> kFramePrograms = {"web-frames", "web-menu", "web-hostlist-in",
                                                  "web-hostlist-out"};
const std::vector<std::string> kOwnPages = {"web-live",         "web-router",       "web-filters",
                                            "web-profile-load", "web-profile-save", "web-password",
                                            "web-report"};

// A frame source as the browser requests it: "&amp;" in the attribute is "&".
std::string request_path(std::string src) {
  for (size_t at = src.find("&amp;"); at != std::string::npos; at = src.find("&amp;", at + 1))
    src.replace(at, 5, "&");
  return "/" + src;
}

// The program a source names: the text before ".wy".
std::string program_of(const std::string& src) { return src.substr(0, src.find(".wy")); }

// A complete document ends with "</html>" and its line feed.
bool complete(const std::string& body) {
  size_t end = body.find_last_not_of(" \r\n");
  return end != std::string::npos && body.substr(0, end + 1).ends_with("</html>");
}

void expect_page(const httpd::Server& server, const std::string& path) {
  SCOPED_TRACE(path);
  httpd::Response r = server.get(path);
  EXPECT_EQ(r.status, 200) << r.headers;
  EXPECT_NE(r.headers.find("Content-type: text/html"), std::string::npos) << r.headers;
  EXPECT_TRUE(complete(r.body)) << r.body;
}

std::vector<std::pair<std::string, std::string>> frames_of(const std::string& body) {
  std::vector<std::pair<std::string, std::string>> frames;
  std::regex frame("<frame name=\"([^\"]*)\"[^>]*src=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), frame);
       it != std::sregex_iterator(); ++it)
    frames.emplace_back((*it)[1].str(), (*it)[2].str());
  return frames;
}

TEST(FramesetHttpd, FramesetAndEachOfOurFramesAnswer) {
  rig::Tree tree;
  tree.copy_from_source("appliance/www", "www");
  tree.copy_from_source("sample/www", "www");
  httpd::Server server(tree, kFramePrograms);
  ASSERT_TRUE(server.ok()) << server.error();

  for (const char* query : {"?lang=en", "?lang=pl&group=2&left=70&right=30&lrefr=60&lflat=2",
                            ""}) {
    SCOPED_TRACE(query);
    httpd::Response frameset = server.get(std::string("/web-frames.wy") + query);
    ASSERT_EQ(frameset.status, 200) << frameset.headers;
    EXPECT_TRUE(complete(frameset.body)) << frameset.body;

    auto frames = frames_of(frameset.body);
    std::vector<std::string> names, programs;
    for (const auto& [name, src] : frames) {
      names.push_back(name);
      programs.push_back(program_of(src));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"topek", "imenu", "omenu", "list", "list2"}));
    EXPECT_EQ(programs, (std::vector<std::string>{"web-menu", "web-hostlist-in",
                                                  "web-hostlist-out", "qos_in", "qos_out"}));
    // qos_in and qos_out are the appliance's host lists, not programs of ours.
    const std::set<std::string> ours(kFramePrograms.begin(), kFramePrograms.end());
    for (const auto& [name, src] : frames)
      if (ours.count(program_of(src))) expect_page(server, request_path(src));
  }
}

TEST(FramesetHttpd, DetailSetupFormAndReportPagesAnswer) {
  rig::Tree tree;
  tree.copy_from_source("appliance/www", "www");
  tree.copy_from_source("sample/www", "www");
  httpd::Server server(tree, kOwnPages);
  ASSERT_TRUE(server.ok()) << server.error();
  for (const char* path :
       {"/web-live.wy?lang=en&X=192.168.1.12&Y=in", "/web-live.wy?lang=en&X=300",
        "/web-live.wy?lang=en&X=%22%3Bid", "/web-router.wy?lang=en", "/web-router.wy?lang=pl&page=DNAT",
        "/web-filters.wy?lang=en", "/web-filters.wy?lang=en&page=strings",
        "/web-profile-load.wy?lang=en", "/web-profile-save.wy?lang=en&opt=1",
        "/web-password.wy?lang=en", "/web-report.wy?lang=pl", "/web-report.wy"})
    expect_page(server, path);
}

}  // namespace
