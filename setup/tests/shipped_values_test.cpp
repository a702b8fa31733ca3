#include <string>

#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "setup/build_values.hpp"
#include "setup/preset/subscription.hpp"

namespace {

bool is_digest(std::string_view text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

TEST(ShippedValuesTest, TheSlotHoldsAnAcceptedUrlFollowedByNulBytes) {
  const auto slot = setup::build_values().subscription_slot;
  ASSERT_EQ(slot.size(), 4096u);
  std::string text(slot.data(), slot.size());
  text.erase(text.find_last_not_of('\0') + 1);
  auto url = preset::URL(text);
  QN_ASSERT_OK(url);
  EXPECT_EQ(url->substr(0, 8), "https://");
  EXPECT_EQ(url->substr(url->size() - 10), "/free.yaml");
}

TEST(ShippedValuesTest, WaitsAndDigests) {
  using std::chrono::milliseconds;
  const auto& values = setup::build_values();
  EXPECT_EQ(values.handover_wait, milliseconds(240'000));
  EXPECT_EQ(values.handover_step, milliseconds(500));
  EXPECT_EQ(values.connect_limit, milliseconds(300));
  EXPECT_EQ(values.core_test_limit, milliseconds(180'000));
  EXPECT_EQ(values.window_wait, milliseconds(15'000));
  EXPECT_TRUE(is_digest(values.package_digest)) << values.package_digest;
  EXPECT_TRUE(is_digest(values.client_digest));
  EXPECT_TRUE(is_digest(values.core_digest));
}

}  // namespace
