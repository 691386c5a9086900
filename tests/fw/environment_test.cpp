// The firewall generators take nothing that steers iptables, the shell or
// the C library from their settings file into the commands they start.
#include <gtest/gtest.h>

#include <string>

#include "rig.h"
#include "steering_env.h"

namespace {

TEST(Environment, SteeringNamesOfTheSettingsReachNoCommand) {
  for (const char* program : {"strfilter", "portfwd"}) {
    rig::Tree t;
    t.write("ips/setup/.config",
            "export ANYDEV=\"eth0\"\nexport ANYIP=\"10.0.0.1\"\n" + rigenv::steering_lines());
    t.write("ips/ads/sall.in", "badword\n");
    t.write("ips/ads/sall.out", "badword\n");
    t.write("ips/box/dnat", "T-80=192.168.1.10-81\n");
    t.write("ip2/IP1", "10.0.0.1\n");
    t.write("ips/.rig/iptables.env", "");
    t.script("ips/iptables", rigenv::recorder("iptables"));
    rig::Result r = rig::run(t, {.argv = {rig::bin(program)}, .env = {{"DOIT", "1"}}});
    EXPECT_EQ(r.status, 0) << program << r.err;
    const std::string seen = t.read("ips/.rig/iptables.env");
    ASSERT_TRUE(rigenv::has_line(seen, "ANYDEV=eth0")) << program << "\n" << r.out << r.err;
    EXPECT_EQ(rigenv::leaked(seen), std::vector<std::string>{}) << program;
  }
}

}  // namespace
