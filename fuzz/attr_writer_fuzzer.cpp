// Fuzzes AttrWriter with arbitrary "additional" values and attribute names: HasAddition agrees with
// a plain set of the array's strings, Write changes only the top-level member it names, and
// WriteAddition changes only that member under "additional", and only when it was requested.
#include <json/reader.h>
#include <json/writer.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fuzz/byte_reader.h"
#include "util/request_utils.h"

namespace {

// One input drives the whole run through a ByteReader: it yields the value whose strings count as
// requested, an optional earlier init, the starting target, and then a sequence of names, values
// and choices of write. The writer's answers are compared with a std::set built independently by
// StringsOf. Each write is checked by comparing JSON text taken before and after it, and a
// mismatch ends in Fail, which aborts. The target is kept between writes, so later ones meet the
// members that earlier ones left.
constexpr size_t kMaxNameLength = 12;

// Names from a small alphabet, so that they often repeat, differ only in case or share prefixes.
std::string Name(ByteReader& reader) {
  // A brace list adds no terminator, so sizeof is exactly 8 and the '\0' here is a deliberate
  // letter. The last two bytes form one UTF-8 character together but are malformed apart.
  static const char kAlphabet[] = {'s', 'S', 't', 'a', ' ', '\0', '\xc3', '\xa9'};
  const size_t length = reader.Byte() % (kMaxNameLength + 1);
  std::string name;
  for (size_t i = 0; i < length; ++i) name += kAlphabet[reader.Byte() % sizeof(kAlphabet)];
  // The alphabet has no 'd', so only this line can produce "additional". Once the input is used
  // up, both reads give 0 and the name is "additional", not empty.
  if (reader.Byte() % 8 == 0) name = "additional";
  return name;
}

// A value for "additional": usually an array mixing names with other kinds, sometimes any JSON.
Json::Value Additional(ByteReader& reader) {
  // Shapes 4 to 7 fall through to the array, so about half the inputs get one; an exhausted input
  // gives null.
  const uint8_t shape = reader.Byte() % 8;
  if (shape == 0) return Json::Value();
  if (shape == 1) return Json::Value(Name(reader));
  if (shape == 2) return Json::Value(Json::objectValue);
  if (shape == 3) return Json::Value(static_cast<int>(reader.Byte()));
  Json::Value array(Json::arrayValue);
  const size_t count = reader.Byte() % 10;
  for (size_t i = 0; i < count; ++i) {
    switch (reader.Byte() % 6) {
      case 0:
        array.append(Json::Value());
        break;
      case 1:
        array.append(static_cast<int>(reader.Byte()));
        break;
      case 2: {
        // A name one level down must not count as requested, since StringsOf looks only at direct
        // elements.
        Json::Value nested(Json::arrayValue);
        nested.append(Name(reader));
        array.append(nested);
        break;
      }
      case 3:
        array.append(Json::Value(reader.Byte() % 2 == 0));
        break;
      default: {
        const std::string name = Name(reader);
        // The begin/end constructor keeps NUL bytes, where a plain C string would stop at the
        // first.
        array.append(Json::Value(name.data(), name.data() + name.size()));
      }
    }
  }
  return array;
}

// The expected result: anything but an array requests nothing, elements that aren't strings are
// skipped, and duplicates collapse.
std::set<std::string> StringsOf(const Json::Value& additional) {
  std::set<std::string> strings;
  if (!additional.isArray()) return strings;
  for (const Json::Value& element : additional) {
    if (element.isString()) strings.insert(element.asString());
  }
  return strings;
}

// JsonCpp keeps object members ordered by key, so equal objects give equal text whatever order
// they were filled in.
std::string Text(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// The members of an object (or null) other than one, as text.
std::string OtherMembers(const Json::Value& object, const std::string& name) {
  // Starting from an object makes null and {} read the same, so a write that turns a null target
  // into an object isn't reported as changing other members.
  Json::Value others(Json::objectValue);
  if (object.isObject()) {
    for (const std::string& member : object.getMemberNames()) {
      if (member != name) others[member] = object[member];
    }
  }
  return Text(others);
}

// Looks the name up by its full length, NUL bytes included, and without creating a missing member
// as operator[] would.
const Json::Value* Member(const Json::Value& object, const std::string& name) {
  return object.isObject() ? object.find(name.data(), name.data() + name.size()) : nullptr;
}

void CheckWrite(const QUAV_MVX::AttrWriter& writer, Json::Value& target, const std::string& name,
                const Json::Value& value) {
  const std::string othersBefore = OtherMembers(target, name);
  writer.Write(target, name, value);
  const Json::Value* written = Member(target, name);
  if (written == nullptr || Text(*written) != Text(value)) Fail("Write did not set its member");
  if (OtherMembers(target, name) != othersBefore) Fail("Write changed another member");
}

void CheckWriteAddition(const QUAV_MVX::AttrWriter& writer, const std::set<std::string>& requested,
                        Json::Value& target, const std::string& name, const Json::Value& value) {
  const std::string before = Text(target);
  const std::string topLevelBefore = OtherMembers(target, "additional");
  const Json::Value* additionsBefore = Member(target, "additional");
  // A missing "additional" counts as {}, which is what remains after the first addition once its
  // own name is left out.
  const std::string otherAdditionsBefore = additionsBefore == nullptr
                                               ? Text(Json::Value(Json::objectValue))
                                               : OtherMembers(*additionsBefore, name);
  writer.WriteAddition(target, name, value);
  if (requested.count(name) == 0) {
    // The whole text is compared, so even adding an empty "additional" object would fail here.
    if (Text(target) != before) Fail("WriteAddition wrote an attribute nobody asked for");
    return;
  }
  if (OtherMembers(target, "additional") != topLevelBefore) {
    Fail("WriteAddition wrote at the top level");
  }
  const Json::Value* additions = Member(target, "additional");
  const Json::Value* written = additions == nullptr ? nullptr : Member(*additions, name);
  if (written == nullptr || Text(*written) != Text(value)) {
    Fail("WriteAddition did not set its attribute");
  }
  // Fail doesn't return, so additions can't be null here: a null one leaves written null above.
  if (OtherMembers(*additions, name) != otherAdditionsBefore) {
    Fail("WriteAddition changed another attribute");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader reader(data, size);
  const Json::Value additional = Additional(reader);
  const std::set<std::string> requested = StringsOf(additional);

  QUAV_MVX::AttrWriter writer;
  // Names left over from this first value would show up in the loop below, where HasAddition must
  // also be false for names not requested.
  if (reader.Byte() % 2 == 0) {
    writer.init(Additional(reader));  // init replaces whatever an earlier init recorded
  }
  writer.init(additional);
  for (const std::string& name : requested) {
    if (!writer.HasAddition(name)) Fail("a requested name is not recorded");
  }

  Json::Value target = reader.Byte() % 2 == 0 ? Json::Value() : Json::Value(Json::objectValue);
  // Name reads at least two bytes while input lasts, so each pass uses some up and the loop ends.
  while (!reader.empty()) {
    const std::string name = Name(reader);
    if (writer.HasAddition(name) != (requested.count(name) == 1)) {
      Fail("HasAddition disagrees with the array's strings");
    }
    Json::Value value(static_cast<int>(reader.Byte()));
    // A caller keeps "additional" an object or null, as WriteAddition requires.
    if (name == "additional")
      value = value.asInt() % 2 == 0 ? Json::Value() : Json::Value(Json::objectValue);
    if (reader.Byte() % 2 == 0) {
      CheckWrite(writer, target, name, value);
    } else {
      CheckWriteAddition(writer, requested, target, name, value);
    }
  }
  // No init call follows, so this shows that the constructor records the names by itself.
  const QUAV_MVX::AttrWriter fromConstructor(additional);
  for (const std::string& name : requested) {
    if (!fromConstructor.HasAddition(name)) Fail("the constructor lost a requested name");
  }
  return 0;
}
