// The host's concrete request: what a handler is given through the contract's APIRequest.
#pragma once

#include <json/value.h>

#include <string>
#include <utility>

#include "api/webapi.h"

namespace webapi {

// A request whose parameters are the members of a JSON object, each already decoded to a JSON
// value.
class Request : public QUAV::APIRequest {
 public:
  Request() = default;
  explicit Request(Json::Value parameters) : parameters_(std::move(parameters)) {}

  const Json::Value& parameters() const { return parameters_; }
  // Looks up a parameter; defaultValue when absent.
  Json::Value Find(const std::string& name, const Json::Value& defaultValue) const;

 private:
  Json::Value parameters_{Json::objectValue};
};

}  // namespace webapi
