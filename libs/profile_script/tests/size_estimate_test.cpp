#include <gtest/gtest.h>

#include "profile_script/size_estimate.hpp"

namespace profile_script {
namespace {

TEST(SizeEstimateTest, EstimatesByKind) {
  JsonObject object;
  object.insert("key", JsonValue("v"));    // 3 + 3 + 4
  object.insert("n", JsonValue(nullptr));  // 1 + 4 + 4
  struct Case {
    JsonValue value;
    std::uint64_t estimate;
  };
  for (const auto& c : std::vector<Case>{
           {JsonValue(nullptr), 4},
           {JsonValue(true), 4},
           {JsonValue(false), 4},
           {JsonValue(std::uint64_t(0)), 1},
           {JsonValue(std::uint64_t(18446744073709551615u)), 20},
           {JsonValue(std::int64_t(-1)), 2},
           {JsonValue(std::int64_t(INT64_MIN)), 20},
           {JsonValue(1.5), 3},
           {JsonValue(2.0), 3},
           {JsonValue(1e20), 4},
           {JsonValue("héllo"), 8},
           {JsonValue(JsonArray{}), 0},
           {JsonValue(JsonArray{JsonValue(std::uint64_t(12)), JsonValue("a")}), 5},
           {JsonValue(JsonObject{}), 0},
           {JsonValue(object), 19},
       }) {
    EXPECT_EQ(estimate_json_size(c.value), c.estimate);
  }
}

}  // namespace
}  // namespace profile_script
