// Answers a list request the way a sync service module would: sorts a share list by size, largest
// first, and prints the second page of three, with its "total" and "offset", as one JSON line.
#include <json/json.h>

#include <iostream>
#include <string>
#include <vector>

#include "util/request_utils.h"

namespace {

Json::Value Share(const char* name, Json::Int64 size) {
  Json::Value share(Json::objectValue);
  share["name"] = name;
  share["size"] = size;
  return share;
}

}  // namespace

int main() {
  const std::vector<Json::Value> shares = {
      Share("photos", 700), Share("music", 300), Share("backup", 900), Share("home", 300),
      Share("video", 1200), Share("Public", 50), Share("docs", 450),   Share("scratch", 8)};

  QUAV_MVX::JsonCompare comparator;
  comparator.SetSortBy("size");
  comparator.SetSortDecreasing(true);
  const QUAV_MVX::JsonSorter sorter(comparator);

  Json::Value result(Json::objectValue);
  if (sorter.SortAndFilterJsonByKey(result, "shares", shares, 3, 3) != 0) {
    std::cerr << "paging arguments rejected\n";
    return 1;
  }
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  std::cout << Json::writeString(writer, result) << "\n";
  return 0;
}
