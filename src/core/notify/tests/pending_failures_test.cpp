/*
 * Pins down the rules of the pending-failure table: entries are keyed by code, a new record for a
 * code replaces the old one under a fresh sequence number, and a success removes entries according
 * to its operation. Most checks go through list(), while an EventRecorder counts the change
 * events. Tables are local to each test, but the events pass through a recorder outside them, so
 * where it is created decides which changes are counted.
 */
#include <gtest/gtest.h>

#include "core/notify/pending_failures.hpp"
#include "core/notify/testing/event_recorder.hpp"
#include "json/decode.hpp"
#include "record/codecs.hpp"

namespace notification {
namespace {

using O = FailedOperation;
constexpr const char* kChanged = "kestrin://pending-failures-changed";

// "code:operation" per entry, oldest first.
std::vector<std::string> listed(const PendingFailures& table) {
  // The operation is written as JSON text and keeps its quotes, so an entry reads
  // E:"systemProxyEnable".
  std::vector<std::string> out;
  for (const PendingFailure& f : table.list()) out.push_back(f.code + ":" + json::to_text(f.operation));
  return out;
}

// Both records use the same code, so one entry remains with the second detail and sequence 2. Its
// operation is the later one, except that a restore following an enable or disable keeps that
// toggle. A guard entry gets no such treatment: guard then restore ends as restore.
TEST(PendingFailuresTest, ARestoreKeepsTheToggleItSupersedes) {
  struct Case {
    O first;
    O second;
    const char* operation;
  };
  for (const Case& c : std::vector<Case>{{O::SystemProxyEnable, O::SystemProxyRestore, "\"systemProxyEnable\""},
                                         {O::SystemProxyDisable, O::SystemProxyRestore, "\"systemProxyDisable\""},
                                         {O::SystemProxyRestore, O::SystemProxyDisable, "\"systemProxyDisable\""},
                                         {O::SystemProxyGuard, O::SystemProxyRestore, "\"systemProxyRestore\""}}) {
    PendingFailures table;
    table.record(c.first, "SYSPROXY_CORE_NOT_READY", "first");
    table.record(c.second, "SYSPROXY_CORE_NOT_READY", "second");
    const auto entries = table.list();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(json::to_text(entries[0]),
              std::string(R"({"code":"SYSPROXY_CORE_NOT_READY","detail":"second","operation":)") + c.operation +
                  R"(,"sequence":2})");
  }
}

// A successful enable or disable removes enable, disable and restore entries alike, a restore
// removes only its own, and a guard success removes nothing. Guard entries survive all four.
TEST(PendingFailuresTest, RemovalFollowsTheOperationThatSucceeded) {
  struct Case {
    O succeeded;
    std::vector<std::string> left;
  };
  for (const Case& c : std::vector<Case>{
           {O::SystemProxyEnable, {"G:\"systemProxyGuard\""}},
           {O::SystemProxyDisable, {"G:\"systemProxyGuard\""}},
           {O::SystemProxyRestore, {"E:\"systemProxyEnable\"", "D:\"systemProxyDisable\"", "G:\"systemProxyGuard\""}},
           {O::SystemProxyGuard,
            {"E:\"systemProxyEnable\"", "D:\"systemProxyDisable\"", "R:\"systemProxyRestore\"",
             "G:\"systemProxyGuard\""}},
       }) {
    PendingFailures table;
    table.record(O::SystemProxyEnable, "E", "e");
    table.record(O::SystemProxyDisable, "D", "d");
    table.record(O::SystemProxyRestore, "R", "r");
    table.record(O::SystemProxyGuard, "G", "g");
    // Created after the four records, so that only events from resolve() are counted: one when
    // entries went, however many, and none for the guard case.
    handle::testing::EventRecorder events;
    table.resolve(c.succeeded);
    EXPECT_EQ(listed(table), c.left);
    EXPECT_EQ(events.wait_for(0, {}).size(), c.succeeded == O::SystemProxyGuard ? 0u : 1u);
  }
}

TEST(PendingFailuresTest, EventsFollowChangesOnly) {
  handle::testing::EventRecorder events;
  PendingFailures table;
  // Resolving or clearing an empty table changes nothing and must stay silent.
  table.resolve(O::SystemProxyEnable);
  table.clear_guard_failures();
  EXPECT_TRUE(events.wait_for(0, {}).empty());
  table.record(O::SystemProxyGuard, "SYSPROXY_GUARD_STOPPED", "x");
  // Same code, new detail: this counts as a change, so the three events expected below are two
  // records and one clear.
  table.record(O::SystemProxyGuard, "SYSPROXY_GUARD_STOPPED", "y");
  EXPECT_TRUE(table.has("SYSPROXY_GUARD_STOPPED"));
  // A mere prefix of a stored code must not match.
  EXPECT_FALSE(table.has("SYSPROXY_GUARD"));
  table.clear_guard_failures();
  EXPECT_EQ(events.wait_for(3), (std::vector<std::string>{kChanged, kChanged, kChanged}));
  EXPECT_TRUE(table.list().empty());
}

TEST(PendingFailuresTest, TheListIsOldestFirst) {
  PendingFailures table;
  // The codes are deliberately not in alphabetical order, so a list sorted by code would fail. "a"
  // first gets sequence 2; recording it again gives it 6 and moves it to the end, leaving 1, 3, 4,
  // 5, 6.
  for (const char* code : {"z", "a", "m", "b", "y"}) table.record(O::SystemProxyEnable, code, code);
  table.record(O::SystemProxyEnable, "a", "again");
  std::vector<std::string> codes;
  std::vector<std::uint64_t> sequences;
  for (const auto& f : table.list()) {
    codes.push_back(f.code);
    sequences.push_back(f.sequence);
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"z", "m", "b", "y", "a"}));
  EXPECT_EQ(sequences, (std::vector<std::uint64_t>{1, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace notification
