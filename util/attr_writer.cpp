// Writes result members: base members at the top level, requested extras under "additional".
#include "util/request_utils.h"

namespace QUAV_MVX {

AttrWriter::AttrWriter() = default;

AttrWriter::AttrWriter(const Json::Value& additional) {
  init(additional);
}

void AttrWriter::init(const Json::Value& additional) {
  additions.clear();
  // Only an array names attributes; a lone string does not, unlike the sequence readers.
  if (additional.isNull() || !additional.isArray()) return;
  for (const Json::Value& element : additional) {
    if (element.isString()) additions.insert(element.asString());
  }
}

bool AttrWriter::HasAddition(const std::string& name) const {
  return additions.find(name) != additions.end();
}

void AttrWriter::Write(Json::Value& target, const std::string& name,
                       const Json::Value& value) const {
  target[name] = value;
}

void AttrWriter::WriteAddition(Json::Value& target, const std::string& name,
                               const Json::Value& value) const {
  if (!HasAddition(name)) return;
  target["additional"][name] = value;
}

}  // namespace QUAV_MVX
