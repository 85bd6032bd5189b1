// Fuzzes the host's decoding of a request into a call: a query string and a form body split into
// fields, the routing fields taken out, every other value decoded to JSON, and the call dispatched
// to a module that echoes its parameters. Nothing throws or crashes; a name given twice refuses
// the call; each value is the JSON it spells or else its own text; the handler sees exactly the
// decoded parameters; routing succeeds exactly for the echo method.
#include <json/writer.h>

#include <optional>
#include <regex>
#include <set>
#include <string>

#include "fuzz/byte_reader.h"
#include "standins/host/modules/dispatch.h"
#include "standins/host/modules/module_loader.h"
#include "standins/host/modules/parameter_decoding.h"

namespace {

webapi::ModuleSet* gModules = nullptr;

// Strings are written with their bytes as they are: a value may hold bytes that are no UTF-8.
std::string Text(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

// A decoded value is the JSON the text spells, so that writing it out and decoding that again gives
// the same value; or, when the text spells no JSON, the text itself.
void CheckValue(const std::string& text, const Json::Value& value) {
  if (value.isString() && value.asString() == text) return;
  const Json::Value again = webapi::DecodeParameterValue(Text(value));
  if (again != value) Fail("a decoded value does not survive being written and decoded again");
}

void CheckFields(const std::string& encoded, const std::vector<webapi::RawParameter>& fields) {
  size_t nonEmptyFields = 0;
  size_t start = 0;
  while (start <= encoded.size()) {
    size_t end = encoded.find('&', start);
    if (end == std::string::npos) end = encoded.size();
    if (end > start) ++nonEmptyFields;
    start = end + 1;
  }
  if (fields.size() != nonEmptyFields) Fail("the form split into the wrong number of fields");
  size_t decodedLength = 0;
  for (const auto& field : fields) decodedLength += field.first.size() + field.second.size();
  if (decodedLength > encoded.size()) Fail("decoding made a field longer than its encoding");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gModules = new webapi::ModuleSet();
  gModules->Load(FUZZ_ECHO_MODULE_PATH);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The query and the body are separated by the first newline, as neither holds one unencoded.
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string query = input.substr(0, newline);
  const std::string body = newline == std::string::npos ? std::string() : input.substr(newline + 1);

  std::vector<webapi::RawParameter> fields = webapi::DecodeForm(query);
  CheckFields(query, fields);
  const std::vector<webapi::RawParameter> form = webapi::DecodeForm(body);
  CheckFields(body, form);
  fields.insert(fields.end(), form.begin(), form.end());

  // The call as the host's front end decodes it: a name given twice refuses the request.
  const std::optional<webapi::CallRequest> call = webapi::DecodeCall(query, body);
  std::set<std::string> seen;
  bool repeated = false;
  for (const auto& field : fields) repeated = !seen.insert(field.first).second || repeated;
  if (call.has_value() == repeated) Fail("a repeated name was refused wrongly");
  if (!call) return 0;
  Json::ArrayIndex parameters = 0;
  for (const auto& field : fields) {
    if (field.first == "api" || field.first == "version" || field.first == "method") {
      const std::string& routing = field.first == "api"       ? call->api
                                   : field.first == "version" ? call->version
                                                              : call->method;
      if (routing != field.second) Fail("a routing field was not taken as it came");
      continue;
    }
    ++parameters;
    const Json::Value value = webapi::DecodeParameterValue(field.second);
    CheckValue(field.second, value);
    const Json::Value* decoded =
        call->parameters.find(field.first.data(), field.first.data() + field.first.size());
    if (decoded == nullptr || *decoded != value) Fail("a field's value was decoded otherwise");
  }
  if (call->parameters.size() != parameters) Fail("the call holds other parameters than the form");

  const webapi::CallResult result = webapi::Dispatch(*gModules, *call);
  static const std::regex kVersionOne("0*1");
  const bool routed = call->api == "Fuzz.Echo" && call->method == "echo" &&
                      std::regex_match(call->version, kVersionOne);
  if (result.answer["success"].asBool() != routed) Fail("routing decided wrongly");
  if (routed && Text(result.answer["data"]) != Text(call->parameters)) {
    Fail("the handler was given other parameters than were decoded");
  }
  if (!routed && !result.answer["error"]["code"].isInt()) Fail("a refusal carries no code");
  return 0;
}
