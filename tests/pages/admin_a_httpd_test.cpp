// The settings page as the browser gets it through lighttpd: every section
// answers with a complete document holding its scripts' rows.
#include <gtest/gtest.h>

#include <string>

#include "httpd.h"
#include "rig.h"

namespace {

TEST(SettingsHttpd, EverySectionAnswers) {
  rig::Tree tree;
  // The page's web root is filled from the appliance tree, then from the sample tree.
  tree.copy_from_source("appliance/www", "www");
  tree.copy_from_source("sample/www", "www");
  // Every setup script is replaced by one that prints its own name and each argument in brackets,
  // so an empty argument shows as "[]".
  for (const char* s : {"setup0", "setup1", "setup2", "setup3", "setupall", "set"})
    tree.script(std::string("www/setupall/") + s + ".sh",
                std::string("printf '<tr><td>") + s +
                    "'; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; echo '</td></tr>'\n");
  httpd::Server server(tree, {"web-settings"});
  // Every request below needs the server running, so the test stops here if it failed to start.
  ASSERT_TRUE(server.ok()) << server.error();

  struct Case {
    const char* query;
    const char* row;  // a row the section's scripts print
  };
  const Case cases[] = {
      {"", "<tr><td>setup1 [SUBNET]"},
      {"?lang=en&page=AUTO", "<tr><td>set</td></tr>"},
      {"?lang=en&page=MISC", "<tr><td>setup3 [RSY_DAILY]"},
      {"?lang=pl&page=BRO", "<tr><td>setup3 [QOS_BRIDGE] [] [router] [bridge] [] [] [3]</td></tr>"},
      {"?lang=en&page=WAN", "<tr><td>setup1 [ANYIP]"},
      {"?lang=en&page=LIM", "<tr><td>setup2 [TOTAL_LIMITS]"},
      {"?lang=en&page=SQUID", "<tr><td>setup2 [SQUID]"},
      {"?lang=en&page=IPS", "[Knutt-Pratt-Morris] [Boyer-Moore] [] [] [1]</td></tr>"},
      {"?lang=en&page=QOS", "<tr><td>setup1 [BAND100]"},
      {"?lang=en&page=NAMES", "<tr><td>setup2 [MENU_ACTIVE]"},
      {"?lang=en&page=DEF", "<tr><td>setup1 [WAN_LIM_UDP]"},
      {"?lang=en&page=STAT", "<a name=\"STAT\"></a>"},
      {"?lang=en&page=nothing", "<tr><td>setup0</td></tr>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    httpd::Response r = server.get(std::string("/web-settings.wy") + c.query);
    EXPECT_EQ(r.status, 200) << r.headers;
    EXPECT_NE(r.body.find(c.row), std::string::npos) << r.body;
    // Each answer must close its document, even when the section prints few rows.
    EXPECT_TRUE(r.body.ends_with("</body></html>\n")) << r.body;
  }
}

}  // namespace
