// What a worker serves.
#pragma once

#include "standins/host/http/serve_settings.h"
#include "standins/host/modules/module_loader.h"
#include "standins/host/page/static_page.h"

namespace webapi {

// Fixed for a worker's life. The references must outlive every use.
struct WorkerSetup {
  const ModuleSet& modules;
  const ServeSettings& settings;
  const StaticPage& page;
};

}  // namespace webapi
