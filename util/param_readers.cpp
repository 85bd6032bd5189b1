// Typed readers of request parameters, and the reporter that turns their codes into errors.
#include "util/request_utils.h"

namespace QUAV_MVX {

namespace {

// The scalar readers differ only in their type test and conversion.
template <typename Output, typename IsType, typename Convert>
int ReadScalar(Output& output, const Json::Value& value, IsType isType, Convert convert) {
  // Null is tested before the type, because a null value would also fail the type test and be
  // reported as 401 instead of 114.
  if (value.isNull()) return kParamMissing;
  if (!(value.*isType)()) return kParamWrongType;
  // Reached only once the type test has passed, so the conversion has a value it can represent.
  output = (value.*convert)();
  return kParamOk;
}

template <typename Sequence>
int ReadStrings(Sequence& output, const Json::Value& value) {
  if (value.isNull()) return kParamMissing;
  if (!value.isArray() && !value.isString()) return kParamWrongType;
  // Cleared only after both rejections, so a failed read keeps the caller's old contents.
  output.clear();
  if (value.isArray()) {
    for (const Json::Value& element : value) {
      // Skipped elements raise no error: ["a", 1, "b"] gives a and b, and [1] gives an empty
      // sequence, still with kParamOk.
      if (element.type() == Json::stringValue) output.push_back(element.asString());
    }
  } else {
    // The string is not split: "a,b" stays one element, and "" gives one empty element.
    output.push_back(value.asString());
  }
  return kParamOk;
}

}  // namespace

int GetParam(std::string& output, const Json::Value& value) {
  return ReadScalar(output, value, &Json::Value::isString, &Json::Value::asString);
}

int GetParam(int& output, const Json::Value& value) {
  // isInt goes by value: 3.0 is read as 3, while 2.5 and 3000000000 give kParamWrongType.
  return ReadScalar(output, value, &Json::Value::isInt, &Json::Value::asInt);
}

int GetParam(bool& output, const Json::Value& value) {
  return ReadScalar(output, value, &Json::Value::isBool, &Json::Value::asBool);
}

int GetParam(double& output, const Json::Value& value) {
  // isDouble also accepts integers, so 5 is read as 5.0.
  return ReadScalar(output, value, &Json::Value::isDouble, &Json::Value::asDouble);
}

int GetParam(std::list<std::string>& output, const Json::Value& value) {
  return ReadStrings(output, value);
}

int GetParam(std::vector<std::string>& output, const Json::Value& value) {
  return ReadStrings(output, value);
}

bool IsFail(QUAV::APIResponse& response, int code) {
  if (code == kParamOk) return false;
  response.SetError(code, Json::Value(Json::nullValue));
  return true;
}

}  // namespace QUAV_MVX
