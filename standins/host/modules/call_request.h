// A call as a client asked for it, its parameters already decoded: what the HTTP front end and the
// `call` subcommand hand to Dispatch.
#pragma once

#include <json/value.h>

#include <string>

namespace webapi {

// Empty routing fields count as missing.
struct CallRequest {
  std::string api;
  std::string version;
  std::string method;
  // Every other parameter: its name, and its value decoded to JSON (DecodeParameterValue).
  Json::Value parameters{Json::objectValue};
};

}  // namespace webapi
