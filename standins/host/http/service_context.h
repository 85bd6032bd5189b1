// What a worker serves, and the HTTP messages it reads and writes.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "standins/host/http/serve_settings.h"
#include "standins/host/modules/module_loader.h"
#include "standins/host/page/static_page.h"

namespace webapi {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpAnswer = boost::beast::http::response<boost::beast::http::string_body>;

// Fixed for a worker's life. The references must outlive every use.
struct ServiceContext {
  const ModuleSet& modules;
  const ServeSettings& settings;
  const StaticPage& page;
};

}  // namespace webapi
