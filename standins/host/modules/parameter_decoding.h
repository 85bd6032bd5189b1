// Turning the text of request parameters into JSON values, and decoding form-encoded bodies.
#pragma once

#include <json/value.h>

#include <string>
#include <utility>
#include <vector>

namespace webapi_host {

// One parameter as it arrived: name and value text, both already percent-decoded.
using RawParameter = std::pair<std::string, std::string>;

// Returns the JSON value the text spells (strict JSON: `true`, `5`, `["status"]`, `"x"`), or, when
// the text is not exactly one valid JSON value, the text itself as a JSON string. Never throws for
// any input; nesting deeper than 64 levels counts as not valid JSON. Any thread.
Json::Value DecodeParameterValue(const std::string& text);

// Splits an application/x-www-form-urlencoded text ("a=1&b=%5B%5D") into parameters, in order.
// '+' is a space; a '%' not followed by two hex digits is kept as it is; a field without '=' has
// an empty value; empty fields are skipped. Any thread.
std::vector<RawParameter> DecodeForm(const std::string& body);

}  // namespace webapi_host
