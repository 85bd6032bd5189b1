// The one rule for a file that root keeps from the run-as account (the access token, the host's
// log): judged on the file as opened, so that no name swapped in later changes the verdict.
#pragma once

#include <sys/stat.h>

#include <string>

#include "standins/host/system/run_as_account.h"

namespace webapi {

// Throws std::runtime_error "unsafe KIND: WHAT; fix: FIX" unless the opened file, described by
// info and named path, is out of the account's reach: it has one name (else the fix is
// one_name_fix), is not the account's, and gives the account neither read nor write permission
// through its group or the others' bits (else the fix is chown root:root and chmod 600). Any
// thread.
void RefuseUnlessPrivate(const std::string& kind, const std::string& one_name_fix,
                         const RunAsAccount& account, const std::string& path,
                         const struct stat& info);

}  // namespace webapi
