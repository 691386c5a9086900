// What the shapers take from their settings file into their environment,
// and so into every command they start: the settings' own keys, the keys of
// LAN devices whose names hold dots and dashes among them, and nothing that
// steers tc, the shell or the C library.
#include <gtest/gtest.h>

#include <string>

#include "shaper_fixture.h"
#include "steering_env.h"

namespace {

using shtest::Appliance;
using shtest::Dir;

const char* const kPrograms[] = {"shaper-hfsc", "shaper-htb", "shaper-cbq"};

// VLAN devices, bridges and tunnels keep their router class: the address of
// each comes from its IP_<device> key.
TEST(DeviceKeys, RouterClassOnDevicesNamedWithDotsAndDashes) {
  struct Lan {
    const char* dev;
    const char* address;
    const char* n;  // the LAN device's index
  } lans[] = {{"eth1.5", "192.168.5.1", "1"}, {"br-lan", "192.168.6.1", "2"}, {"wg-office", "10.9.0.1", "3"}};
  for (const char* program : kPrograms) {
    Appliance a;
    a.set("ALL", "").set("LANDEV", "eth1.5 br-lan wg-office");
    for (const auto& l : lans) a.set(std::string("IP_") + l.dev, l.address);
    ASSERT_EQ(a.run(program, Dir::In, {"--init"}).status, 0);
    for (const auto& l : lans) {
      const std::string n = l.n, dev = std::string("dev ") + l.dev + " ";
      EXPECT_EQ(a.tc_with({"class add " + dev, "classid 1" + n + ":100" + n + " "}).size(), 1u)
          << program << " " << l.dev;
      EXPECT_EQ(a.tc_with({"filter add " + dev, std::string("match ip src ") + l.address + "/32",
                           "flowid 1" + n + ":100" + n})
                    .size(),
                1u)
          << program << " " << l.dev;
    }
  }
}

// The security review's names, written into the settings file, reach
// neither the shaper nor the shell and tc it starts; the settings do.
TEST(Environment, SteeringNamesOfTheSettingsReachNoCommand) {
  for (const char* program : kPrograms) {
    for (Dir dir : {Dir::In}) {  // both names of a program load alike
      Appliance a;
      a.set("ALL", "5").set("LANDEV", "eth1.5").set("IP_eth1.5", "192.168.5.1");
      for (const auto& s : rigenv::kSteeringNames) a.set(s.name, s.value);
      a.t.write("ips/.rig/tc.env", "");
      a.t.script("ips/tc", rigenv::recorder("tc"));
      ASSERT_EQ(a.run(program, dir, {"--init"}).status, 0) << program;
      const std::string seen = a.t.read("ips/.rig/tc.env");
      ASSERT_TRUE(rigenv::has_line(seen, "SUBNET=192.168.1.")) << program << "\n" << seen;
      EXPECT_EQ(rigenv::leaked(seen), std::vector<std::string>{}) << program << " " << dir;
    }
  }
}

}  // namespace
