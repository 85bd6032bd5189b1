// Turns a sync error code and a source line into the descriptor {"line", "sec", "key"} that names
// the UI message for the error.
#include "util/request_utils.h"

namespace QUAV_MVX {

namespace {

struct MessageName {
  int code;
  const char* section;
  const char* key;
};

// Section and key of the UI string tables, per sync error code. Codes 43 and 44 live in other
// sections than their neighbours; that is where the UI keeps those messages.
constexpr MessageName kMessageNames[] = {
    {2, "mvx", "mvx_warn_incompatible_protocol"},
    {42, "common", "commfail"},
    {43, "mvx", "err_ravlo_not_enable"},
    {44, "error", "error_auth"},
    {50, "ravlo", "err_ip_denied"},
    {207, "mvx", "err_reset_serviceconf"},
    {210, "mvx", "err_mvx_not_enable"},
    {211, "mvx", "err_not_admgrp"},
    {214, "mvx", "err_share_already_paired"},
    {215, "mvx", "err_exceed_max_client_num"},
    {216, "mvx", "mvx_note_encrypt_share_not_support"},
    {255, "ravlo", "ravlo_e_ssh_disconnected"},
};

constexpr MessageName kUnknownCode = {0, "mvx", "err_connection_testing_fail"};

const MessageName& FindMessageName(int code) {
  for (const MessageName& name : kMessageNames) {
    if (name.code == code) return name;
  }
  return kUnknownCode;
}

}  // namespace

Json::Value GenErr(int code, int line) {
  Json::Value descriptor(Json::objectValue);
  descriptor["line"] = line;
  const MessageName& name = FindMessageName(code);
  descriptor["sec"] = name.section;
  descriptor["key"] = name.key;
  return descriptor;
}

}  // namespace QUAV_MVX
