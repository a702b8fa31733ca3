/*
 * Checks the stored mixed port fallback, where 0 means none, through each of its writers.
 */
#include "config/port_fallback.hpp"

#include <gtest/gtest.h>

namespace {

TEST(PortFallbackTest, StartsWithoutFallbackAndFollowsItsWriters) {
  // Holds only while nothing earlier in the same process has set a fallback.
  EXPECT_EQ(port::mixed_port_fallback(), 0);
  EXPECT_FALSE(port::has_mixed_port_fallback());

  port::set_mixed_port_fallback(7898);
  EXPECT_EQ(port::mixed_port_fallback(), 7898);
  EXPECT_TRUE(port::has_mixed_port_fallback());

  port::restore_mixed_port_fallback(7899);
  EXPECT_EQ(port::mixed_port_fallback(), 7899);
  // Restoring an absent value clears the fallback.
  port::restore_mixed_port_fallback(std::nullopt);
  EXPECT_EQ(port::mixed_port_fallback(), 0);

  port::set_mixed_port_fallback(7898);
  port::clear_mixed_port_fallback();
  EXPECT_FALSE(port::has_mixed_port_fallback());
}

}  // namespace
