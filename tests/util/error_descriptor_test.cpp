// Error descriptors: every code gives "line", "sec" and "key", and unlisted codes name the
// connection-test failure.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "util/request_utils.h"

namespace QUAV_MVX {
namespace {

// One code with the "sec" and "key" it must give. The line is not part of a case, because it does
// not depend on the code.
struct DescriptorCase {
  int code;
  const char* section;
  const char* key;
};

class GenErrCodes : public ::testing::TestWithParam<DescriptorCase> {};

// Code2, Code210, CodeMinus210.
std::string CodeName(const ::testing::TestParamInfo<DescriptorCase>& info) {
  const long long code = info.param.code;
  return code < 0 ? "CodeMinus" + std::to_string(-code) : "Code" + std::to_string(code);
}

TEST_P(GenErrCodes, NameTheMessageOfTheCode) {
  const DescriptorCase& given = GetParam();
  const Json::Value descriptor = GenErr(given.code, 17);
  // Equality of JSON values compares types too, so a line stored as an unsigned number or as text
  // would fail here even if it read as 17.
  Json::Value expected(Json::objectValue);
  expected["line"] = 17;
  expected["sec"] = given.section;
  expected["key"] = given.key;
  EXPECT_EQ(descriptor, expected);
  EXPECT_EQ(descriptor.getMemberNames().size(), 3u);
}

// The key shared by the unlisted codes below, which are all expected in section "mvx".
constexpr const char* kUnknown = "err_connection_testing_fail";

INSTANTIATE_TEST_SUITE_P(
    Listed, GenErrCodes,
    ::testing::Values(DescriptorCase{2, "mvx", "mvx_warn_incompatible_protocol"},
                      DescriptorCase{42, "common", "commfail"},
                      DescriptorCase{43, "mvx", "err_ravlo_not_enable"},
                      DescriptorCase{44, "error", "error_auth"},
                      DescriptorCase{50, "ravlo", "err_ip_denied"},
                      DescriptorCase{207, "mvx", "err_reset_serviceconf"},
                      DescriptorCase{210, "mvx", "err_mvx_not_enable"},
                      DescriptorCase{211, "mvx", "err_not_admgrp"},
                      DescriptorCase{214, "mvx", "err_share_already_paired"},
                      DescriptorCase{215, "mvx", "err_exceed_max_client_num"},
                      DescriptorCase{216, "mvx", "mvx_note_encrypt_share_not_support"},
                      DescriptorCase{255, "ravlo", "ravlo_e_ssh_disconnected"}),
    CodeName);

INSTANTIATE_TEST_SUITE_P(
    Unlisted, GenErrCodes,
    ::testing::Values(DescriptorCase{0, "mvx", kUnknown}, DescriptorCase{1, "mvx", kUnknown},
                      DescriptorCase{3, "mvx", kUnknown}, DescriptorCase{41, "mvx", kUnknown},
                      DescriptorCase{45, "mvx", kUnknown}, DescriptorCase{49, "mvx", kUnknown},
                      DescriptorCase{51, "mvx", kUnknown}, DescriptorCase{206, "mvx", kUnknown},
                      DescriptorCase{208, "mvx", kUnknown}, DescriptorCase{209, "mvx", kUnknown},
                      DescriptorCase{212, "mvx", kUnknown}, DescriptorCase{213, "mvx", kUnknown},
                      DescriptorCase{217, "mvx", kUnknown}, DescriptorCase{256, "mvx", kUnknown},
                      DescriptorCase{-2, "mvx", kUnknown}, DescriptorCase{-210, "mvx", kUnknown},
                      DescriptorCase{INT_MIN, "mvx", kUnknown},
                      DescriptorCase{INT_MAX, "mvx", kUnknown}),
    CodeName);

TEST(GenErrLine, IsStoredUnchangedAsAnInteger) {
  for (int line : {0, -1, 1, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(line);
    const Json::Value descriptor = GenErr(210, line);
    // asInt also converts an unsigned value that fits, so the stored type needs a check of its
    // own.
    EXPECT_EQ(descriptor["line"].type(), Json::intValue);
    EXPECT_EQ(descriptor["line"].asInt(), line);
  }
}

}  // namespace
}  // namespace QUAV_MVX
