// Turning what a client sent into a call: form-encoded fields split and percent-decoded, the
// routing fields taken out, and every other value decoded to JSON, all in this one place.
#pragma once

#include <json/value.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "standins/host/modules/call_request.h"

namespace webapi {

// One parameter as it arrived: name and value text, both already percent-decoded.
using RawParameter = std::pair<std::string, std::string>;

// Returns the JSON value the text spells (strict JSON: `true`, `5`, `["status"]`, `"x"`), or, when
// the text is not exactly one valid JSON value, the text itself as a JSON string. Never throws for
// any input; nesting deeper than 64 levels counts as not valid JSON. Any thread.
Json::Value DecodeParameterValue(const std::string& text);

// Splits an application/x-www-form-urlencoded text ("a=1&b=%5B%5D") into parameters, in order.
// '+' is a space; a '%' not followed by two hex digits is kept as it is; a field without '=' has
// an empty value; empty fields are skipped. Any thread.
std::vector<RawParameter> DecodeForm(std::string_view body);

// Adds the parameter name with the JSON value its text spells (DecodeParameterValue) to
// parameters, an object; false, changing nothing, when it already holds name. Any thread.
bool AddParameter(const std::string& name, const std::string& text, Json::Value* parameters);

// The call that a query and a form body spell together (either may be empty): their fields, the
// query's first, with "api", "version" and "method" as the routing fields and every other field's
// value decoded by DecodeParameterValue. Nothing when a name is given twice, whether or not the
// values agree. Any thread.
std::optional<CallRequest> DecodeCall(std::string_view query, std::string_view form);

}  // namespace webapi
