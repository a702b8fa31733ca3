/*
 * Checks that the failure slot's revision and its events move together: two sets and the clear
 * that empties the slot give revision 3 and three events, while clearing an already empty slot
 * changes neither.
 */
#include <gtest/gtest.h>

#include "core/notify/sidecar_failure.hpp"
#include "core/notify/testing/event_recorder.hpp"
#include "json/decode.hpp"
#include "record/codecs.hpp"

namespace notification {
namespace {

TEST(SidecarFailureTest, EveryChangeMovesTheRevision) {
  handle::testing::EventRecorder events;
  SidecarFailureSlot slot;
  slot.clear();
  EXPECT_EQ(json::to_text(slot.snapshot()), R"({"revision":0,"detail":null})");
  slot.set("core exited: signal 9");
  slot.set("core exited: code 1");
  EXPECT_EQ(json::to_text(slot.snapshot()), R"({"revision":2,"detail":"core exited: code 1"})");
  slot.clear();
  slot.clear();
  EXPECT_EQ(json::to_text(slot.snapshot()), R"({"revision":3,"detail":null})");
  EXPECT_EQ(events.wait_for(3).size(), 3u);
}

}  // namespace
}  // namespace notification
