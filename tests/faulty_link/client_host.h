// A client host of the test bed: a network namespace of its own, joined to the appliance by a
// faulty link, where the test runs Debian's rsync client.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/faulty_link/faulty_link.h"
#include "tests/faulty_link/network_namespace.h"

class ClientHost {
 public:
  // The host with that number (1, 2, ...: its address is ClientAddress(number)), its link at the
  // default delay with no loss. Throws std::runtime_error when a part does not start.
  explicit ClientHost(int number) : number_(number), link_(namespace_, number) {}

  int number() const { return number_; }
  FaultyLink& link() { return link_; }
  const FaultyLink& link() const { return link_; }
  // The words that run the program after them on this host (see NetworkNamespace::Command).
  std::vector<std::string> Command(const std::vector<std::string>& words) const {
    return namespace_.Command(words);
  }

 private:
  const int number_;
  NetworkNamespace namespace_;  // before the link, which ends first
  FaultyLink link_;
};
