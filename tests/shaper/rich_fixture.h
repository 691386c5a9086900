// A rich appliance for whole "--init" runs: LAN devices, aliases, marks,
// groups with ranges, GRE and P2P pseudo-hosts, squid, the local mark and
// several router addresses, with IMQ mode 0 or 2; and the network devices of
// its names for runs against the real tc (veth pairs for the Ethernet
// devices, ifb or dummy devices for imq0 and imq1).
#pragma once

#include <string>

#include "rig.h"

namespace shtest {

// The fixture's devices as the network namespace provides them.
inline constexpr const char* kRichDevices = R"SH(
for d in eth0 eth1 eth2 eth3 eth4; do
  ip link add $d type veth peer name p$d && ip link set $d up && ip link set p$d up || exit 1
done
# ifb where the kernel has it; a dummy device takes qdiscs just as well.
for d in imq0 imq1; do
  { ip link add $d type ifb 2>/dev/null || ip link add $d type dummy; } && ip link set $d up || exit 1
done
)SH";

inline std::string rich_config(int imq) {
  return std::string(R"(# shaping
export SUBNET="192.168.1."
export SNET="0"
export SMASK="24"
export SCAST="255"
export ADR="1"
export OURDEV="eth1"
export ANYIP=""
export ANYDEV=""
export ANYIPS="203.0.113.10 203.0.113.11"
export LANDEV="eth2 eth3 eth4"
export IP_eth2="192.168.2.1"
export IP_eth4="192.168.4.1"
export QOS_BRIDGE="0"
export ALL="2 3 4 5 6 7 10 11 12 13 20 40 41 256 257 300 310 311 312 313 590"
export QOS_BAND_IN="12500"
export QOS_BAND_OUT="2500"
export QOS3="1"
export PRIO255="1"
export ALLMARKS="40 41"
export IP_MARKS="_192.168.1.40_40 _192.168.2.11_311 _192.168.1.5_5"
export QOS_LOC_MARK="255"
export IGRE="1"
export VPNS="10.8.0.0-10.8.0.255"
export IPP2P="1"
export CL_IPP2P="300"
export SQUID="1"
export SQUID_PORT="3128"
export IMQ=")") + std::to_string(imq) + "\"\n";
}

// Hosts of every kind the host phase knows; see config() for the settings.
inline void write_rich_fixture(rig::Tree& t, int imq) {
  t.write("ips/setup/.config", rich_config(imq));
  t.write("ips/setup/.version", "export QVERSION=\"realtc\"\n");
  t.write("ip2/IP1", "203.0.113.10\n");
  t.write("ip2/DEV1", "eth0\n");
  t.write("ip2/DEV2", "eth1\n");
  struct File {
    const char* rel;
    const char* text;
  };
  static constexpr File kFiles[] = {
      {"qos.in/2", "250 B"},        {"qos.out/2", "64"},          {"pri/2", "2"},
      {"qos.in/3", "125"},          {"qos.in/3+", "100 500 50 250"},
      {"qos.out/3+", "20 64 10 32"},
      {"qos.in/4", "16  I 16"},     {"qos.out/4", "16  I 8"},     {"pri/4", "1"}, {"ind/4", ""},
      {"qos.in/5", "500 B I"},      {"qos.out/5", "16 B"},        {"pri/5", "6"},
      {"qos.in/7", "64 B I 32"},    {"qos.out/7", "32 B I"},      {"qos.in/7+", "200 128 100 64"},
      {"qos.out/7+", ""},
      {"ali/10-dev", "eth2"},       {"qos.in/10", "250"},
      {"ali/11-dev", "eth2"},       {"ali/11-ip", "192.168.2.11"}, {"qos.in/11", "125 B"},
      {"ali/12-dev", "eth3"},       {"qos.in/12", "64"},
      {"ali/13-dev", "eth4"},       {"ali/13-ip", "192.168.4.13"}, {"pri/13", "3"},
      {"qos.in/20", "0"},           {"qos.out/20", "0"},
      {"qos.out/40", "32"},         {"qos.out/41", "32 B"},
      {"qos.in/256", "250"},        {"qos.out/256", "250"},
      {"qos.in/257", "50 B"},       {"qos.out/257", "12 B"},
      {"qos.in/300", "50 B"},       {"qos.out/300", "12 B"},
      {"gro/c-310", "T80 T443 U53 I"},  {"ind/310", "1"}, {"qos.in/310", "1000"},
      {"gro/s-311", "T22:192.168.1.2-7 T3389:192.168.1.10 I:@ U5060:10.9.0.0/16"},
      {"ind/311", "2"},
      {"gro/c-312", "T25:@ T587"},  {"gro/s-312", "T25"},         {"imq/312", ""},
      {"gro/s-313", "T8080:192.168.1.250-260"}, {"gro/c-313", "U1194:192.168.1.5"},
      {"ind/313", "3"},
      {"ali/590-ip", "192.168.1.99"}, {"qos.in/590", "8"},
  };
  for (const auto& f : kFiles) t.write(std::string("ips/") + f.rel, std::string(f.text) + "\n");
}

}  // namespace shtest
