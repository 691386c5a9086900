// Values of the ANYDEV setting that are not one plain word, as they stand in
// the settings file. Each would make the shell do more than run the tool
// (the canary file appears) or would add arguments to a rule.
#pragma once

namespace fwtest {

constexpr const char* kCanary = "ips/canary";

constexpr const char* kHostileDevices[] = {
    "eth0;touch /ips/canary;",
    "eth0;\ttouch /ips/canary",
    "$(touch /ips/canary)",
    "`touch /ips/canary`",
    "eth0&touch /ips/canary&",
    "eth0\\\";touch /ips/canary;\\\"",
    "eth0>/ips/canary",
    "eth0 -j ACCEPT",
    "eth0\t-j",
};

}  // namespace fwtest
