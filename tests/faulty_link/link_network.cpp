// The test bed's addresses, numbered from the appliance's, and the settings of its devices.
#include "tests/faulty_link/link_network.h"

std::string ClientAddress(int client) {
  return "10.200.0." + std::to_string(1 + client);
}

std::string LinkLayerAddress(int client) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const int host = (1 + client) & 0xff;
  // 02: locally administered; then the network's address, 10.200.0, and the host's number.
  return std::string("02:00:0a:c8:00:") + kDigits[host >> 4] + kDigits[host & 0xf];
}

std::vector<std::string> OffloadOff(const std::string& device) {
  return {"ethtool", "-K", device, "tso", "off", "gso", "off", "gro", "off"};
}

std::vector<std::string> WithoutLinkLocalAddress(const std::string& device) {
  return {"ip", "link", "set", "dev", device, "addrgenmode", "none"};
}
