// The request handlers of the web API "QUAV.MVX.Server", version 1. Each serves one request, sets
// exactly one outcome on the response (or none when there is no response) and keeps nothing. Their
// error codes are in error_codes.h.
#pragma once

#include "api/webapi.h"

// Method "get": whether the sync server is enabled, takes several source clients, and is syncing.
QUAV_MVX_API void GetServerV1(QUAV::APIRequest* request, QUAV::APIResponse* response);

// Method "set": switches the sync server as the boolean "enable" says and keeps the
// service-to-volume map in step.
QUAV_MVX_API void SetServerV1(QUAV::APIRequest* request, QUAV::APIResponse* response);
