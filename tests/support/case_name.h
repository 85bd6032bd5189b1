// Names a parameterised case after its "name" member, for INSTANTIATE_TEST_SUITE_P.
#pragma once

#include <string>

#include <gtest/gtest.h>

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}
