// The network of the test bed: the appliance and its client hosts on 10.200.0.0/24, which exists
// only inside the test's own namespaces and has no route anywhere else. Fixed link-layer addresses
// (locally administered) let each side hold static neighbour entries, which no partition expires.
#pragma once

#include <string>
#include <vector>

// The appliance's address, on its bridge; its rsync daemon listens there.
inline constexpr char kApplianceAddress[] = "10.200.0.1";
inline constexpr char kLinkPrefixLength[] = "/24";
// What the daemon's allow list admits: every client host of the test bed, and the appliance itself.
inline constexpr char kLinkNetwork[] = "10.200.0.0/24";
// The appliance's bridge, in the appliance's namespace.
inline constexpr char kApplianceBridge[] = "appliance";

// The address of the client host with that number (1, 2, ...): 10.200.0.2, 10.200.0.3, ...
std::string ClientAddress(int client);
// The link-layer address of the appliance (client 0) or of a client host.
std::string LinkLayerAddress(int client);

// The words that turn a device's segmentation and receive offloads off, so that a frame lost on
// the wire is one packet of the sender's, not a burst of them.
std::vector<std::string> OffloadOff(const std::string& device);
// The words that keep a device without an IPv6 link-local address, so without IPv6 traffic; given
// before the device is up.
std::vector<std::string> WithoutLinkLocalAddress(const std::string& device);
