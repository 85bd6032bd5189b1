// The host library's side of the contract: the three calls a module makes on requests and
// responses.
#include "standins/host/library/request.h"
#include "standins/host/library/response.h"

namespace QUAV {

// Every APIRequest and APIResponse a module is given is the host's own Request or Response.
Json::Value APIRequest::GetParam(const std::string& name, const Json::Value& defaultValue) {
  return static_cast<const webapi::Request*>(this)->Find(name, defaultValue);
}

void APIResponse::SetSuccess(const Json::Value& data) {
  static_cast<webapi::Response*>(this)->RecordSuccess(data);
}

void APIResponse::SetError(int code, const Json::Value& data) {
  static_cast<webapi::Response*>(this)->RecordError(code, data);
}

}  // namespace QUAV

namespace webapi {

Json::Value Request::Find(const std::string& name, const Json::Value& defaultValue) const {
  if (!parameters_.isObject()) return defaultValue;
  const Json::Value* found = parameters_.find(name.data(), name.data() + name.size());
  return found != nullptr ? *found : defaultValue;
}

void Response::RecordSuccess(const Json::Value& data) {
  outcome_ = Outcome::kSuccess;
  data_ = data;
  error_code_ = 0;
  ++times_set_;
}

void Response::RecordError(int code, const Json::Value& data) {
  outcome_ = Outcome::kError;
  data_ = data;
  error_code_ = code;
  ++times_set_;
}

Json::Value ErrorAnswer(int code) {
  Json::Value answer(Json::objectValue);
  answer["success"] = false;
  answer["error"]["code"] = code;
  return answer;
}

Json::Value Response::ToJson() const {
  if (outcome_ != Outcome::kSuccess) return ErrorAnswer(error_code_);
  Json::Value answer(Json::objectValue);
  answer["success"] = true;
  answer["data"] = data_;
  return answer;
}

}  // namespace webapi
