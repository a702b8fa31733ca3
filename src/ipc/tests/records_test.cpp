// The JSON forms of the records that cross to the front end.
#include <gtest/gtest.h>

#include "config/kestrin/kestrin.hpp"
#include "core/notify/events.hpp"
#include "core/runstate/core_failure.hpp"
#include "core/runstate/run_state.hpp"
#include "ipc/network_interface_view.hpp"
#include "json/decode.hpp"
#include "record/codecs.hpp"

namespace ipc_testing {
namespace {

// The rows cover the payload forms: no content gives null, a single value stands bare as "p1", the
// two notice texts form an array, and a profile update is an object with uid. The busy port text
// also checks that quotes are escaped. The run state is passed in as finished JSON text and must
// come out as an object, not as a quoted string.
TEST(RecordsTest, EachEventHasItsNameAndPayload) {
  struct Case {
    handle::KestrinEventPayloads event;
    const char* name;
    const char* payload;
  };
  for (const Case& c : std::vector<Case>{
           {handle::RefreshClashConfig{}, "kestrin://refresh-clash-config", "null"},
           {handle::RefreshKestrinConfig{}, "kestrin://refresh-kestrin-config", "null"},
           {handle::RefreshProfiles{}, "kestrin://refresh-profiles", "null"},
           {handle::RefreshProxyConfig{}, "kestrin://refresh-proxy-config", "null"},
           {handle::NoticeMessage{"mixed_port::fallback", "port 7897 \"busy\""}, "kestrin://notice-message",
            R"(["mixed_port::fallback","port 7897 \"busy\""])"},
           {handle::ProfileChanged{"p1"}, "profile-changed", R"("p1")"},
           {handle::TimerUpdated{"p2"}, "kestrin://timer-updated", R"("p2")"},
           {handle::ProfileUpdateStarted{"p3"}, "profile-update-started", R"({"uid":"p3"})"},
           {handle::ProfileUpdateCompleted{"p4"}, "profile-update-completed", R"({"uid":"p4"})"},
           {handle::RunStateChanged{runstate::RunStateView{}.serialize()}, "kestrin://run-state-changed",
            R"({"mode":"NotRunning","service":"unknown","serviceUnavailableReason":null,"pendingAction":null,)"
            R"("sidecarAllowed":false,"isAdmin":false,"opInFlight":false,"serviceUsable":false,"tunCapable":false,)"
            R"("serviceNeedsAttention":false})"},
           {handle::PendingFailuresChanged{}, "kestrin://pending-failures-changed", "null"},
       }) {
    EXPECT_EQ(handle::event_name(c.event), c.name);
    EXPECT_EQ(handle::event_payload_json(c.event), c.payload) << c.name;
  }
}

// Only four members are set, yet tunCapable and serviceNeedsAttention come out true where the
// default view gives false, so they are computed from the others. The reason passed to unavailable
// appears under its own key, beside the bare kind.
TEST(RecordsTest, TheRunStateViewWritesItsTenKeysInOrder) {
  runstate::RunStateView view;
  view.mode = runstate::RunningMode::Service;
  view.service = runstate::ServiceHealthKind::unavailable("pipe closed");
  view.pending_action = runstate::PendingAction::ForceReinstall;
  view.is_admin = true;
  EXPECT_EQ(view.serialize(),
            R"({"mode":"Service","service":"unavailable","serviceUnavailableReason":"pipe closed",)"
            R"("pendingAction":"forceReinstall","sidecarAllowed":false,"isAdmin":true,"opInFlight":false,)"
            R"("serviceUsable":false,"tunCapable":true,"serviceNeedsAttention":true})");
}

TEST(RecordsTest, CoreFailureIsTaggedByKind) {
  EXPECT_EQ(manager::core_failure_json(manager::CoreFailure{manager::CoreFailure::Kind::ServiceCoreStopped, "gone"}),
            R"({"kind":"serviceCoreStopped","detail":"gone"})");
  // The absence of a failure is the JSON null, not an empty object or empty text.
  EXPECT_EQ(manager::core_failure_json(std::nullopt), "null");
}

TEST(RecordsTest, NetworkInterfacesAreExternallyTagged) {
  // The first interface has one address of each kind and a MAC address; the second has neither and
  // must still write all three keys, with [] and null.
  const std::vector<ipc::NetworkInterfaceView> views{
      {"eth0", {{false, {"192.0.2.7"}}, {true, {"fe80::1"}}}, "02:00:00:aa:bb:cc"}, {"lo", {}, std::nullopt}};
  EXPECT_EQ(
      json::to_text(views),
      R"([{"name":"eth0","addr":[{"V4":{"ip":"192.0.2.7"}},{"V6":{"ip":"fe80::1"}}],"mac_addr":"02:00:00:aa:bb:cc"},)"
      R"({"name":"lo","addr":[],"mac_addr":null}])");
}

TEST(RecordsTest, AnUnsetSettingsRecordWritesSeventyMinusThirteenKeys) {
  // The 70 fields of the table less the 13 listed below give the 57 keys expected. The text is
  // parsed back so that its keys can be counted and looked up.
  const auto written = json::parse(json::to_text(IKestrin{})).value();
  const auto& keys = written.as_object();
  EXPECT_EQ(keys.size(), 57u);
  for (const char* left_out :
       {"enable_group_icon", "common_tray_icon", "menu_icon", "menu_order", "proxy_group_tools_position",
        "notice_position", "clash_core", "hotkeys", "webdav_url", "webdav_username", "webdav_password",
        "tray_proxy_groups_display_mode", "profile_dns_settings"}) {
    EXPECT_FALSE(keys.contains(left_out)) << left_out;
  }
  // The remaining keys are written even when unset, as null.
  for (const auto& member : keys) EXPECT_TRUE(member.value().is_null()) << member.key();
  EXPECT_EQ(IKestrin::record_table().fields().size(), 70u);
  // The parsed object keeps the order of the text, so its first member is the first key written.
  EXPECT_EQ(keys.begin()->key(), "app_log_level");
}

}  // namespace
}  // namespace ipc_testing
