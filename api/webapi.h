/// \file
/// The contract between a web-API host and the modules it loads: the request and response objects
/// a handler is given, the handler type, and the rows of a module's method table.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <string>

/// Exports a declaration from a module; everything it does not mark stays hidden (modules build
/// with hidden visibility and a version script).
#define QUAV_MVX_API __attribute__((visibility("default")))

/// The web API's request and response, as the host implements them.
namespace QUAV {

/// A request as the host hands it to a handler. The host owns it; it is valid for the duration of
/// one handler call. Modules use it only through a pointer and GetParam.
class APIRequest {
 public:
  /// Returns the named parameter's value, or defaultValue when the request has no such parameter.
  Json::Value GetParam(const std::string& name, const Json::Value& defaultValue);

 protected:
  ///@{
  /// @brief Only the host creates requests; its concrete request type derives from this one.
  APIRequest() = default;
  ~APIRequest() = default;
  APIRequest(const APIRequest&) = default;
  APIRequest& operator=(const APIRequest&) = default;
  ///@}
};

/// The response a handler fills in: exactly one SetSuccess or SetError per call. Both keep their
/// own copy of the value, so the caller may destroy its value right after.
class APIResponse {
 public:
  /// Sets the outcome to success, with data as the answer's data.
  void SetSuccess(const Json::Value& data);
  /// Sets the outcome to the error code, with data beside it (null for none).
  void SetError(int code, const Json::Value& data);

 protected:
  ///@{
  /// @brief Only the host creates responses; its concrete response type derives from this one.
  APIResponse() = default;
  ~APIResponse() = default;
  APIResponse(const APIResponse&) = default;
  APIResponse& operator=(const APIResponse&) = default;
  ///@}
};

}  // namespace QUAV

extern "C" {

/// A request handler: serves one request and sets its outcome on the response.
typedef void (*ApiHandler)(QUAV::APIRequest* request, QUAV::APIResponse* response);

/// One row of a module's method table. The host reads rows by this layout; a row whose fields are
/// all zero ends the table.
struct ApiTableEntry {
  const char* api;     ///< the API's name, e.g. "QUAV.MVX.Server"
  int version;         ///< the API's version the row serves
  const char* method;  ///< the method's name, e.g. "get"
  ApiHandler handler;  ///< serves the method's requests
};

/// The entry every module exports: the address of its table, valid while the module stays loaded.
typedef const ApiTableEntry* (*GetAPITableFunction)(void);

}  // extern "C"

static_assert(sizeof(void*) != 4 || sizeof(ApiTableEntry) == 16,
              "a table row is 16 bytes where pointers are 4 bytes");
static_assert(sizeof(void*) != 4 ||
                  (offsetof(ApiTableEntry, version) == 4 && offsetof(ApiTableEntry, method) == 8 &&
                   offsetof(ApiTableEntry, handler) == 12),
              "a table row's fields sit at bytes 0, 4, 8 and 12 where pointers are 4 bytes");
