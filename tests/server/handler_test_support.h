// Shared pieces of the handler tests: the host's request and response, and calling a handler.
#pragma once

#include <json/value.h>

#include "standins/host/library/request.h"
#include "standins/host/library/response.h"
#include "tests/server/fake_platform.h"

// Builds a request from a JSON object of parameters, e.g. {"enable": true}.
inline webapi::Request RequestWith(const char* name, const Json::Value& value) {
  Json::Value parameters(Json::objectValue);
  parameters[name] = value;
  return webapi::Request(parameters);
}

// The platform calls made so far, in order, leaving out the reads of the effective ids.
std::vector<std::string> PlatformCalls();
