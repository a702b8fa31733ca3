/*
 * Checks that notices are handed out once and that the re-check slot keeps the earliest deadline,
 * both on local objects rather than process-wide ones.
 */
#include <gtest/gtest.h>

#include "core/service/notice_slots.hpp"
#include "core/service/recheck_slot.hpp"

namespace service {
namespace {

TEST(NoticeSlotsTest, NoticesAreTakenOnce) {
  ServiceNotices notices;
  EXPECT_FALSE(notices.take_repair_notice());
  notices.set_repair_required(true);
  EXPECT_TRUE(notices.take_repair_notice());
  EXPECT_FALSE(notices.take_repair_notice());
  notices.store_owner_notice("older");
  // The second store replaces the first, so one take returns the later text and the next finds
  // nothing.
  notices.store_owner_notice("the data directory belongs to another user");
  EXPECT_EQ(notices.take_owner_notice(), "the data directory belongs to another user");
  EXPECT_EQ(notices.take_owner_notice(), std::nullopt);
}

TEST(RecheckSlotTest, TheEarliestDeadlineStays) {
  RecheckSlot slot;
  EXPECT_EQ(slot.deadline(), std::nullopt);
  const auto before = RecheckSlot::Clock::now();
  slot.schedule(std::chrono::seconds(10));
  const auto first = slot.deadline().value();
  EXPECT_GE(first, before + std::chrono::seconds(10));
  // 20 s is later than the pending 10 s and changes nothing; 2 s is earlier and replaces it.
  slot.schedule(std::chrono::seconds(20));
  EXPECT_EQ(slot.deadline(), first);
  slot.schedule(std::chrono::seconds(2));
  EXPECT_LT(slot.deadline().value(), first);
  EXPECT_TRUE(slot.take().has_value());
  EXPECT_EQ(slot.deadline(), std::nullopt);
}

}  // namespace
}  // namespace service
