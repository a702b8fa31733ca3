/*
 * Exercises the process-wide slots of the service link together with the version check and the
 * wire helpers. The fixture empties the slots, then a test drives the free functions that store,
 * read and clear them. The verdict and hex tests compare exact texts, so a reworded message has to
 * be changed here too. Trigger generations are compared with the value the test armed, because the
 * reset leaves that counter running.
 */
#include <gtest/gtest.h>

#include "core/notify/testing/event_recorder.hpp"
#include "core/service/compatibility.hpp"
#include "core/service/fallback_notice.hpp"
#include "core/service/monitor_trigger.hpp"
#include "core/service/owner_session.hpp"
#include "core/service/service_slots.hpp"
#include "core/service/wire_helpers.hpp"
#include "error/testing/result_assertions.hpp"

namespace service {
namespace {

using tarnwell_service_ipc::CoreAvailability;
using tarnwell_service_ipc::ProtocolInfo;

// Resets on both sides of a test, since the slots outlive a fixture: the first reset removes what
// an earlier test left, the second leaves nothing for the next.
class ServiceSlotsTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_service_slots(); }
  void TearDown() override { reset_service_slots(); }
};

// Builds a probe whose query itself succeeded with code 0; the epoch is fixed at 2, so the rows
// vary only the build, the two revisions and the core.
ServiceProbe probe(std::string build, std::uint16_t revision, std::uint16_t client_revision,
                   std::optional<CoreAvailability> core) {
  ProtocolInfo info{std::move(build), {2, revision}, client_revision};
  return ServiceProbe{"ok", info, std::move(core), 0};
}

constexpr std::string_view kMismatch = "Service helper version or protocol mismatch: ";
constexpr std::string_view kReinstall =
    ". Choose Reinstall to uninstall the existing service and install the required version";

TEST_F(ServiceSlotsTest, CompatibilityVerdicts) {
  const CoreAvailability ready{CoreAvailability::Kind::Ready, ""};
  const CoreAvailability rejected{CoreAvailability::Kind::Rejected, "unsigned build"};
  const CoreAvailability missing{CoreAvailability::Kind::Missing, ""};
  const std::string missing_text =
      "the selected approved core is missing or does not match; reinstall the service to repair it";
  struct Case {
    ServiceProbe probe;
    Verdict::Kind kind;
    std::string text;
  };
  // A third argument of 7 fails where 6 passes, although the service's revision 5 meets the
  // minimum named in the text. Build 2.8.20 fails too, so the build isn't matched by prefix. A
  // core kind of Missing and no core report at all give the same text.
  const std::vector<Case> cases{
      {probe("2.8.2", 5, 6, ready), Verdict::Kind::Compatible, ""},
      {probe("2.8.2", 4, 6, ready), Verdict::Kind::Mismatch,
       fmt::format("{}client requires service version 2.8.2 with epoch 2 revision >= 5, service reports epoch 2 "
                   "revision 4 (build 2.8.2){}",
                   kMismatch, kReinstall)},
      {probe("2.8.2", 5, 7, ready), Verdict::Kind::Mismatch,
       fmt::format("{}client requires service version 2.8.2 with epoch 2 revision >= 5, service reports epoch 2 "
                   "revision 5 (build 2.8.2){}",
                   kMismatch, kReinstall)},
      {probe("2.8.20", 6, 5, ready), Verdict::Kind::Mismatch,
       fmt::format("{}client requires service version 2.8.2 with epoch 2 revision >= 5, service reports epoch 2 "
                   "revision 6 (build 2.8.20){}",
                   kMismatch, kReinstall)},
      {probe("2.8.2", 6, 5, rejected), Verdict::Kind::CoreProblem, "approved core was rejected: unsigned build"},
      {probe("2.8.2", 6, 5, missing), Verdict::Kind::CoreProblem, missing_text},
      {probe("2.8.2", 6, 5, std::nullopt), Verdict::Kind::CoreProblem, missing_text},
      {ServiceProbe{"later", std::nullopt, std::nullopt, 5}, Verdict::Kind::Mismatch,
       fmt::format("{}protocol query returned code 5 (later) while expecting epoch 2{}", kMismatch, kReinstall)},
      {ServiceProbe{"ok", std::nullopt, std::nullopt, 0}, Verdict::Kind::Mismatch,
       fmt::format("{}service did not report protocol information{}", kMismatch, kReinstall)},
  };
  for (const Case& c : cases) {
    Verdict verdict = version_mismatch_reason(c.probe);
    EXPECT_EQ(verdict.kind, c.kind) << c.text;
    EXPECT_EQ(verdict.text, c.text);
  }
  // The text of a core problem is carried into the health value; a mismatch drops its "x".
  EXPECT_EQ(health_of({Verdict::Kind::CoreProblem, "x"}).debug(), "Unavailable(\"x\")");
  EXPECT_EQ(health_of({Verdict::Kind::Mismatch, "x"}).debug(), "VersionMismatch");
  EXPECT_EQ(health_of({Verdict::Kind::Compatible, ""}).debug(), "Ready");
}

TEST_F(ServiceSlotsTest, FallbackNoticeKindsAndItsEvent) {
  handle::testing::EventRecorder events;
  struct Case {
    std::string text;
    std::string json;
  };
  // The kind is derived from the wording alone: the rejection text is kept as the reason, while
  // the other two kinds carry none.
  const std::vector<Case> cases{
      {"approved core was rejected: unsigned build",
       R"({"kind":"coreRejected","reason":"approved core was rejected: unsigned build"})"},
      {"probe: the Windows service is stopped and no longer starts with Windows (code 1058)",
       R"({"kind":"notAutoStarted"})"},
      {"the Windows service is not running", R"({"kind":"unavailable"})"},
  };
  for (const Case& c : cases) {
    set_fallback_notice(c.text);
    auto notice = take_fallback_notice();
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->to_json(), c.json);
    EXPECT_EQ(take_fallback_notice(), std::nullopt);
  }
  // Three notices were stored, so three events are expected; taking a notice must not add one.
  EXPECT_EQ(events.wait_for(3).size(), 3u);
}

TEST_F(ServiceSlotsTest, OwnerSessionSlot) {
  EXPECT_EQ(owner_session().error().message(), "service owner session is not active");
  EXPECT_FALSE(owner_session_active());
  // Kept by the test so that the slot isn't the only owner of this proof when the next store
  // replaces it.
  auto first = std::make_shared<const OwnerSessionProof>(OwnerSessionProof{"a", 1});
  store_owner_session({first, false, false, false});
  EXPECT_FALSE(owner_session_active()) << "no staging: the apply takes the restart path";
  store_owner_session({std::make_shared<const OwnerSessionProof>(OwnerSessionProof{"b", 2}), true, true, false});
  EXPECT_TRUE(owner_session_active());
  EXPECT_EQ(first->token, "a") << "a holder keeps the old session after it was replaced";
  EXPECT_EQ((*owner_session())->generation, 2u);
  clear_owner_session();
  EXPECT_FALSE(stored_owner_session().has_value());
}

TEST_F(ServiceSlotsTest, TriggerGenerationsOnlyGrow) {
  auto& trigger = MonitorTrigger::global();
  auto watch = trigger.subscribe();
  // The expectations are relative to this value: if arm() returned 7, generation 7 can be claimed
  // once, and after the disarm owner_generation() reads 9 while current() is empty.
  std::uint64_t armed = trigger.arm();
  EXPECT_EQ(trigger.current(), armed);
  EXPECT_EQ(owner_generation(), armed);
  EXPECT_TRUE(trigger.claim(armed));
  EXPECT_FALSE(trigger.claim(armed)) << "one party wins each generation";
  trigger.disarm();
  EXPECT_EQ(trigger.current(), std::nullopt);
  EXPECT_EQ(owner_generation(), armed + 2);
}

TEST_F(ServiceSlotsTest, WireHelpers) {
  // Twenty tokens give 1280 digits, enough for a wrong entry in the digit table to show up.
  for (int i = 0; i < 20; ++i) {
    auto token = generate_session_token();
    QN_ASSERT_OK(token);
    ASSERT_EQ(token->size(), 64u);
    EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  EXPECT_EQ(*decode_hex_chunk("0A0b"), (std::vector<std::uint8_t>{10, 11}));
  EXPECT_EQ(decode_hex_chunk("")->size(), 0u);
  // Three digits fail on the length before any digit is looked at.
  EXPECT_EQ(decode_hex_chunk("abc").error().message(), "hex payload has an odd length");
  EXPECT_EQ(decode_hex_chunk("zz").error().message(), "hex payload is malformed");

  tarnwell_service_ipc::OwnerCredentials unix_owner{tarnwell_service_ipc::OwnerIdentity::unix_user(1000, 100),
                                                    "/home/u/it's", std::nullopt};
  // The quote in the path has to come out as '\'' so that a shell still reads one argument.
  EXPECT_EQ(owner_repair_command(unix_owner), "sudo chown -R 1000:100 '/home/u/it'\\''s'");
  tarnwell_service_ipc::OwnerCredentials windows{tarnwell_service_ipc::OwnerIdentity::windows("S-1-5-21"), "C:\\x",
                                                 std::nullopt};
  EXPECT_EQ(owner_repair_command(windows), std::nullopt);
}

}  // namespace
}  // namespace service
