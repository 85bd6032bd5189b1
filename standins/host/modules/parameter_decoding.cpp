// Form decoding, and strict JSON decoding of parameter values with a string fallback.
#include "standins/host/modules/parameter_decoding.h"

#include <json/reader.h>

#include <iterator>
#include <memory>

namespace webapi {

namespace {

std::unique_ptr<Json::CharReader> MakeStrictReader() {
  Json::CharReaderBuilder builder;
  Json::Value& settings = builder.settings_;
  settings["allowComments"] = false;
  settings["allowTrailingCommas"] = false;
  settings["strictRoot"] = false;  // a lone scalar such as `true` is a value
  settings["allowDroppedNullPlaceholders"] = false;
  settings["allowNumericKeys"] = false;
  settings["allowSingleQuotes"] = false;
  // Passing this depth makes the reader throw, which DecodeParameterValue catches and treats as
  // text that is not JSON.
  settings["stackLimit"] = 64;
  // Without this, `5 apples` would parse as 5 and lose the rest; with it, the whole text becomes a
  // string.
  settings["failIfExtra"] = true;
  // An object that repeats a key fails to parse, so it too arrives as a string rather than with
  // one value silently dropped.
  settings["rejectDupKeys"] = true;
  settings["allowSpecialFloats"] = false;
  settings["skipBom"] = false;
  return std::unique_ptr<Json::CharReader>(builder.newCharReader());
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  // Each input character is decoded once and the output is never scanned again: "%2B" gives a
  // literal '+', not a space, and "%2541" gives "%41". A cut-off escape such as the end of "a%4"
  // fails the length test and is copied as it stands.
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      decoded += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      decoded += c;
    }
  }
  return decoded;
}

}  // namespace

Json::Value DecodeParameterValue(const std::string& text) {
  // A reader keeps state while it parses, so each thread has its own, built on that thread's first
  // call.
  thread_local const std::unique_ptr<Json::CharReader> reader = MakeStrictReader();
  Json::Value value;
  std::string errors;
  bool parsed = false;
  try {
    parsed = reader->parse(text.data(), text.data() + text.size(), &value, &errors);
  } catch (const std::exception&) {
    parsed = false;  // JsonCpp throws on some malformed input instead of reporting it
  }
  if (!parsed) return Json::Value(text);
  return value;
}

std::vector<RawParameter> DecodeForm(std::string_view body) {
  std::vector<RawParameter> parameters;
  size_t start = 0;
  // The bound includes body.size() so that an empty body or a trailing '&' yields one last empty
  // field, which is skipped. After the final field, start becomes size + 1 and the loop ends.
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view field = body.substr(start, end - start);
    if (!field.empty()) {
      // Splitting comes before percent-decoding, so an encoded '&' or '=' stays part of its name
      // or value. Only the first '=' separates: "a=b=c" gives the name "a" and the value "b=c".
      size_t equals = field.find('=');
      if (equals == std::string_view::npos) {
        parameters.emplace_back(PercentDecode(field), std::string());
      } else {
        parameters.emplace_back(PercentDecode(field.substr(0, equals)),
                                PercentDecode(field.substr(equals + 1)));
      }
    }
    start = end + 1;
  }
  return parameters;
}

std::optional<CallRequest> DecodeCall(std::string_view query, std::string_view form) {
  std::vector<RawParameter> fields = DecodeForm(query);
  std::vector<RawParameter> form_fields = DecodeForm(form);
  fields.insert(fields.end(), std::make_move_iterator(form_fields.begin()),
                std::make_move_iterator(form_fields.end()));
  CallRequest call;
  // The routing fields, each given at most once like every other field.
  std::pair<const char*, std::string*> routing[] = {
      {"api", &call.api}, {"version", &call.version}, {"method", &call.method}};
  bool routed[3] = {false, false, false};
  for (RawParameter& field : fields) {
    size_t i = 0;
    while (i < 3 && field.first != routing[i].first) ++i;
    if (i < 3) {
      if (routed[i]) return std::nullopt;
      routed[i] = true;
      *routing[i].second = std::move(field.second);
    } else if (!AddParameter(field.first, field.second, &call.parameters)) {
      return std::nullopt;
    }
  }
  return call;
}

bool AddParameter(const std::string& name, const std::string& text, Json::Value* parameters) {
  if (parameters->isMember(name)) return false;
  (*parameters)[name] = DecodeParameterValue(text);
  return true;
}

}  // namespace webapi
