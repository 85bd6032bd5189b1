// Loads web-API modules with dlopen and finds the handler for an (api, version, method) in their
// method tables.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/webapi.h"

namespace webapi {

// One loaded module. The module stays loaded, and its table valid, for the life of this object.
class Module {
 public:
  // Opens the shared library at path (RTLD_NOW, so a missing symbol fails here) and reads its
  // table. Throws std::runtime_error naming the path and dlerror() when it cannot.
  static std::unique_ptr<Module> Open(const std::string& path);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // The rows before the all-zero terminator, in table order.
  const std::vector<const ApiTableEntry*>& rows() const { return rows_; }

 private:
  Module(void* handle, const ApiTableEntry* table);

  void* handle_;
  std::vector<const ApiTableEntry*> rows_;
};

// How a request was matched against the loaded tables.
enum class RouteStatus { kFound, kNoSuchApi, kNoSuchVersion, kNoSuchMethod };

struct Route {
  RouteStatus status = RouteStatus::kNoSuchApi;
  ApiHandler handler = nullptr;
};

// The loaded modules and the routing over their rows; the first matching row wins.
class ModuleSet {
 public:
  void Load(const std::string& path);
  void Add(std::unique_ptr<Module> module);

  // Finds the row serving (api, version, method). When none does, tells which part matched nothing:
  // the API name, then its version, then the method.
  Route Find(const std::string& api, int version, const std::string& method) const;

 private:
  std::vector<std::unique_ptr<Module>> modules_;
};

}  // namespace webapi
