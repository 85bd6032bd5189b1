// Opening modules and walking their method tables.
#include "standins/host/modules/module_loader.h"

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>
#include <utility>

namespace webapi {

namespace {

// All four fields must be zero to end the table. A row lacking only its handler, say, is not the
// end: it stays in rows_ and Find passes over it.
bool IsTerminator(const ApiTableEntry& row) {
  return row.api == nullptr && row.version == 0 && row.method == nullptr && row.handler == nullptr;
}

std::string DlError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}

}  // namespace

std::unique_ptr<Module> Module::Open(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw std::runtime_error("cannot load module " + path + ": " + DlError());
  auto entry = reinterpret_cast<GetAPITableFunction>(dlsym(handle, "GetAPITable"));
  if (entry == nullptr) {
    // The reason is copied before dlclose, which may replace or clear the pending dlerror text.
    std::string reason = DlError();
    dlclose(handle);
    throw std::runtime_error("module " + path + " has no GetAPITable: " + reason);
  }
  const ApiTableEntry* table = entry();
  if (table == nullptr) {
    dlclose(handle);
    throw std::runtime_error("module " + path + " returned no method table");
  }
  return std::unique_ptr<Module>(new Module(handle, table));
}

Module::Module(void* handle, const ApiTableEntry* table) : handle_(handle) {
  // The rows are pointers into the module's own table, not copies, so they hold only while handle_
  // stays open.
  for (const ApiTableEntry* row = table; !IsTerminator(*row); ++row) rows_.push_back(row);
}

Module::~Module() {
  // This may unmap the table and the handlers' code, so a Route must not be used after the
  // ModuleSet it came from is gone.
  dlclose(handle_);
}

void ModuleSet::Load(const std::string& path) {
  Add(Module::Open(path));
}

void ModuleSet::Add(std::unique_ptr<Module> module) {
  modules_.push_back(std::move(module));
}

Route ModuleSet::Find(const std::string& api, int version, const std::string& method) const {
  Route route;
  for (const auto& module : modules_) {
    for (const ApiTableEntry* row : module->rows()) {
      // A row with a missing name or handler serves nothing.
      if (row->api == nullptr || row->method == nullptr || row->handler == nullptr) continue;
      if (api != row->api) continue;
      if (row->version != version) {
        // The status only moves forward, so a later row cannot hide a closer match. With rows (A,
        // 1, get) and (A, 2, list), looking up (A, 1, list) sets kNoSuchMethod at the first row,
        // and the version mismatch at the second leaves it alone.
        if (route.status == RouteStatus::kNoSuchApi) route.status = RouteStatus::kNoSuchVersion;
        continue;
      }
      if (method != row->method) {
        route.status = RouteStatus::kNoSuchMethod;
        continue;
      }
      return Route{RouteStatus::kFound, row->handler};
    }
  }
  return route;
}

}  // namespace webapi
