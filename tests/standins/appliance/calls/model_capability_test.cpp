// libquavcore's capability query on a state directory's model file.
#include <gtest/gtest.h>

#include "platform/quavcore.h"
#include "tests/support/case_name.h"
#include "tests/support/temporary_appliance.h"

namespace {

constexpr char kModel[] = "/etc/config/model.conf";

struct CapabilityCase {
  const char* name;
  const char* model;  // null: no model file
  const char* key;
  int expected;
};

class ModelCapabilityTest : public ::testing::TestWithParam<CapabilityCase> {
 protected:
  TemporaryAppliance state_;
};

TEST_P(ModelCapabilityTest, AnswersFromTheModelFile) {
  if (GetParam().model != nullptr) state_.Write(kModel, GetParam().model);
  EXPECT_EQ(QLIBCSupportGet(GetParam().key) != 0, GetParam().expected != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Models, ModelCapabilityTest,
    ::testing::Values(
        CapabilityCase{"One", "support_usb_volume=1\n", "support_usb_volume", 1},
        CapabilityCase{"YesAfterComment", "# model\nsupport_usb_volume=yes", "support_usb_volume",
                       1},
        CapabilityCase{"TrueAnyCase", "support_usb_volume=TRUE\n", "support_usb_volume", 1},
        CapabilityCase{"On", "support_usb_volume=on\n", "support_usb_volume", 1},
        CapabilityCase{"Zero", "support_usb_volume=0\n", "support_usb_volume", 0},
        CapabilityCase{"Empty", "support_usb_volume=\n", "support_usb_volume", 0},
        CapabilityCase{"TrailingBlank", "support_usb_volume=1 \n", "support_usb_volume", 0},
        CapabilityCase{"Two", "support_usb_volume=2\n", "support_usb_volume", 0},
        CapabilityCase{"NotListed", "other=1\n", "support_usb_volume", 0},
        CapabilityCase{"PrefixOfKey", "support_usb_volume=1\n", "support_usb", 0},
        CapabilityCase{"CorruptFile", "support_usb_volume=1\nbroken\n", "support_usb_volume", 0},
        CapabilityCase{"NoFile", nullptr, "support_usb_volume", 0},
        CapabilityCase{"EmptyKey", "support_usb_volume=1\n", "", 0},
        CapabilityCase{"KeyWithEquals", "support_usb_volume=1\n", "support_usb_volume=1", 0}),
    CaseName<CapabilityCase>);

TEST(ModelCapabilityFaultTest, FailsWhenTheFaultIsInjectedOrTheKeyIsNull) {
  TemporaryAppliance state;
  state.Write(kModel, "support_usb_volume=1\n");
  EXPECT_EQ(QLIBCSupportGet(nullptr), 0);
  ASSERT_NE(QLIBCSupportGet("support_usb_volume"), 0);
  state.InjectFault("QLIBCSupportGet");
  EXPECT_EQ(QLIBCSupportGet("support_usb_volume"), 0);
}

}  // namespace
