// The script pages served by a real web server (lighttpd) as NAME.wy CGI
// programs from a copy of the sample web root.
#include <gtest/gtest.h>

#include "frame_expect.h"
#include "httpd.h"
#include "rig.h"

namespace {

using namespace expect;

TEST(Httpd, ServesScriptPages) {
  rig::Tree tree;
  tree.copy_from_source("appliance/www", "www");
  tree.copy_from_source("sample/www", "www");
  tree.write("ips/marker", "fixture ips 100%\n");
  tree.script("www/tc.sh", "cat /ips/marker\n");
  tree.script("www/setup1/snam_do.sh", "printf 'Q2=[%s] lang=[%s]\\n' \"$QUERY_STRING2\" \"$_TITLE\"\n");
  tree.script("www/web-credential-apply.sh",
              "printf 'posted [%s] [%s]\\n' \"${QUERY_STRING2}\" \"$REQUEST_METHOD\"\n");
  httpd::Server server(tree, {"web-tc-status", "web-setup-apply-a", "web-credential-apply"});
  ASSERT_TRUE(server.ok()) << server.error();

  // A status page: the frame's head and the script's output (which sees the
  // fixture at /ips), percent sign included.
  auto tc = server.get("/web-tc-status.wy?lang=pl");
  EXPECT_EQ(tc.status, 200) << tc.headers;
  EXPECT_NE(tc.headers.find("Content-type: text/html"), std::string::npos) << tc.headers;
  EXPECT_EQ(tc.body.substr(0, kDoctype.size()), kDoctype);
  EXPECT_NE(tc.body.find(head('B', "tc", "pl", "pl", "ISO-8859-2")), std::string::npos) << tc.body;
  EXPECT_NE(tc.body.find("<pre>fixture ips 100%\n</pre>"), std::string::npos) << tc.body;

  // An apply page: the form decoded into QUERY_STRING2 for its script.
  auto apply = server.site_post("/web-setup-apply-a.wy", "lang=pl&name=big+box%26co%3C1%3E");
  EXPECT_EQ(apply.status, 200) << apply.headers;
  EXPECT_NE(apply.body.find(head('B', "setup_do", "pl", "pl", "ISO-8859-2") + block('Z', "pl")),
            std::string::npos)
      << apply.body;
  EXPECT_NE(apply.body.find("Q2=[lang=pl&name=big box&co<1>] lang=[Ustawienia]\n"),
            std::string::npos)
      << apply.body;

  // A posted form: its fields are read (the language), and the script gets
  // the body as the query.
  auto posted = server.site_post("/web-credential-apply.wy", "lang=pl&pass1=x%3Cy");
  EXPECT_EQ(posted.status, 200) << posted.headers;
  EXPECT_NE(posted.body.find("<b>Zmiana has\xb3" "a</b>"), std::string::npos) << posted.body;
  EXPECT_NE(posted.body.find("posted [lang=pl&pass1=x<y] [POST]\n"), std::string::npos) << posted.body;

  // The same requests as a link, or posted from elsewhere: 403 from the
  // page program, and its script does not run.
  for (const httpd::Response& r :
       {server.get("/web-setup-apply-a.wy?lang=pl&name=x"),
        server.post("/web-credential-apply.wy", "lang=pl&pass1=x"),
        server.post("/web-credential-apply.wy", "lang=pl&pass1=x", {"-H", "Origin: http://127.0.0.1"})}) {
    EXPECT_EQ(r.status, 403) << r.headers;
    EXPECT_EQ(r.body.find("Q2="), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("posted ["), std::string::npos) << r.body;
  }
}

}  // namespace
