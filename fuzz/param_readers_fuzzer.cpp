// Fuzzes the typed parameter readers and IsFail with JSON parsed from the input: every reader
// answers 0, 114 or 401 exactly as the value's kind says, writes its output only on success, and
// IsFail sets one error for any nonzero code and nothing for 0.
#include <json/reader.h>

#include <cmath>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/byte_reader.h"
#include "standins/host/library/response.h"
#include "util/request_utils.h"

namespace {

constexpr size_t kValuesVisited = 64;

Json::Value ParseOrText(const std::string& text) {
  Json::CharReaderBuilder builder;
  builder["allowSpecialFloats"] = true;  // NaN and infinities reach the readers as well
  builder["stackLimit"] = 100;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  try {
    if (reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return value;
  } catch (const std::exception&) {
    // JsonCpp throws for some malformed input; such input is read as a text below.
  }
  return Json::Value(text);
}

// The code a reader must answer: 114 for null, 0 when the library's type test accepts, else 401.
int ExpectedCode(const Json::Value& value, bool accepted) {
  if (value.isNull()) return QUAV_MVX::kParamMissing;
  return accepted ? QUAV_MVX::kParamOk : QUAV_MVX::kParamWrongType;
}

template <typename Output>
bool Same(const Output& a, const Output& b) {
  return a == b;
}

// A NaN read from the value is the same output as the NaN expected.
bool Same(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

// Runs one scalar reader on an output that holds a sentinel.
template <typename Output>
void CheckScalar(const Json::Value& value, bool accepted, const Output& sentinel,
                 const Output& converted) {
  Output output = sentinel;
  const int code = QUAV_MVX::GetParam(output, value);
  if (code != ExpectedCode(value, accepted)) Fail("a scalar reader answered the wrong code");
  const Output& expected = code == QUAV_MVX::kParamOk ? converted : sentinel;
  if (!Same(output, expected)) {
    Fail("a scalar reader wrote the wrong output");
  }
}

void CheckString(const Json::Value& value) {
  std::string output = "sentinel";
  const int code = QUAV_MVX::GetParam(output, value);
  if (code != ExpectedCode(value, value.isString())) Fail("the string reader answered wrongly");
  if (output != (code == QUAV_MVX::kParamOk ? value.asString() : "sentinel")) {
    Fail("the string reader wrote the wrong output");
  }
}

// The strings a sequence reader must produce: an array's string elements in order, or a lone
// string.
std::vector<std::string> ExpectedSequence(const Json::Value& value) {
  std::vector<std::string> strings;
  if (value.isString()) return {value.asString()};
  for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
    if (value[i].type() == Json::stringValue) strings.push_back(value[i].asString());
  }
  return strings;
}

template <typename Sequence>
void CheckSequence(const Json::Value& value) {
  Sequence output = {"sentinel", "kept"};
  const int code = QUAV_MVX::GetParam(output, value);
  if (code != ExpectedCode(value, value.isArray() || value.isString())) {
    Fail("a sequence reader answered the wrong code");
  }
  const std::vector<std::string> expected = code == QUAV_MVX::kParamOk
                                                ? ExpectedSequence(value)
                                                : std::vector<std::string>{"sentinel", "kept"};
  if (std::vector<std::string>(output.begin(), output.end()) != expected) {
    Fail("a sequence reader wrote the wrong output");
  }
}

void CheckIsFail(int code) {
  webapi::Response response;
  const bool failed = QUAV_MVX::IsFail(response, code);
  if (failed != (code != 0)) Fail("IsFail answered the wrong way");
  if (code == 0) {
    if (response.times_set() != 0) Fail("IsFail touched the response for code 0");
    return;
  }
  if (response.times_set() != 1 || response.outcome() != webapi::Response::Outcome::kError ||
      response.error_code() != code || !response.data().isNull()) {
    Fail("IsFail did not set exactly the one error");
  }
}

void CheckReaders(const Json::Value& value) {
  CheckString(value);
  CheckScalar<int>(value, value.isInt(), -12345, value.isInt() ? value.asInt() : 0);
  CheckScalar<bool>(value, value.isBool(), true, value.isBool() && value.asBool());
  CheckScalar<double>(value, value.isDouble(), -0.5, value.isDouble() ? value.asDouble() : 0);
  CheckSequence<std::list<std::string>>(value);
  CheckSequence<std::vector<std::string>>(value);

  bool flag = false;
  CheckIsFail(QUAV_MVX::GetParam(flag, value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader reader(data, size);
  CheckIsFail(static_cast<int>(reader.Word32()));
  const Json::Value root = ParseOrText(reader.Rest());

  // The root and its first descendants, breadth first: every kind nested in the input is read.
  std::deque<const Json::Value*> pending = {&root};
  for (size_t visited = 0; visited < kValuesVisited && !pending.empty(); ++visited) {
    const Json::Value& value = *pending.front();
    pending.pop_front();
    CheckReaders(value);
    if (value.isArray() || value.isObject()) {
      for (const Json::Value& member : value) pending.push_back(&member);
    }
  }
  return 0;
}
