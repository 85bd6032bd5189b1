// The host's concrete response: what a handler answers through the contract's APIResponse, and
// the web-API's JSON answers.
#pragma once

#include <json/value.h>

#include "api/webapi.h"

namespace webapi {

// The web-API answer for an error: {"success":false,"error":{"code":N}}.
Json::Value ErrorAnswer(int code);

// What a handler answered. A handler must set exactly one outcome; the response counts how many it
// set, so the host can tell a handler that set none or several.
class Response : public QUAV::APIResponse {
 public:
  enum class Outcome { kNone, kSuccess, kError };

  Outcome outcome() const { return outcome_; }
  const Json::Value& data() const { return data_; }
  int error_code() const { return error_code_; }
  int times_set() const { return times_set_; }

  void RecordSuccess(const Json::Value& data);
  void RecordError(int code, const Json::Value& data);

  // The web-API answer: {"success":true,"data":...} or {"success":false,"error":{"code":N}}.
  Json::Value ToJson() const;

 private:
  Outcome outcome_ = Outcome::kNone;
  Json::Value data_;
  int error_code_ = 0;
  int times_set_ = 0;
};

}  // namespace webapi
