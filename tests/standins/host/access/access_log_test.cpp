// Access lines carry the call and its outcome, never a forged field.
#include "standins/host/access/access_log.h"

#include <gtest/gtest.h>

namespace webapi {
namespace {

// Fills an AccessRecord and compares the finished line as a whole, once with ordinary values and
// once with hostile and unset ones.
TEST(FormatAccessLineTest, NamesTheCallOutcomeAndTime) {
  AccessRecord record;
  record.http_method = "GET";
  record.path = "/webapi/entry.cgi";
  record.http_status = 200;
  record.api = "QUAV.MVX.Server";
  record.version = "1";
  record.method = "set";
  record.outcome = "error 602";
  // Printed in milliseconds with three decimals, so 1250 microseconds become 1.250ms.
  record.duration = std::chrono::microseconds(1250);
  EXPECT_EQ(FormatAccessLine(record),
            "access GET /webapi/entry.cgi 200 QUAV.MVX.Server/1/set error 602 1.250ms");
}

TEST(FormatAccessLineTest, FieldsThatCouldForgeALineAreMasked) {
  AccessRecord record;
  record.http_method = "GET";
  record.path = "/x\nforged";
  record.http_status = 404;
  record.api = "a b";
  // One newline or space turns the whole field into "?", while the unset version, method and
  // outcome print as "-".
  EXPECT_EQ(FormatAccessLine(record), "access GET ? 404 ?/-/- - 0.000ms");
}

}  // namespace
}  // namespace webapi
