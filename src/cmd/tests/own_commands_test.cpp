// The IPC layer's own bodies through the dispatcher.
#include <gtest/gtest.h>

#include "cmd/network.hpp"
#include "cmd/registration.hpp"
#include "core/runstate/running_mode.hpp"
#include "core/service/fallback_notice.hpp"
#include "core/service/link/provider_sync.hpp"
#include "core/service/notice_slots.hpp"
#include "core/service/recheck_slot.hpp"
#include "enhance/discarded_keys_notice.hpp"
#include "ipc/tests/recording_resolver.hpp"
#include "json/decode.hpp"
#include "platform/network_info.hpp"
#include "runtime/runtime.hpp"
#include "runtime/testing/eventually.hpp"

namespace cmd {
namespace {

using ipc_testing::RecordingResolver;
using ipc_testing::resolved;

// Each test gets its own runtime and a dispatcher with the full command table. The runtime is
// declared first because the dispatcher is built from its handle, and it is shut down only at the
// end.
class OwnCommandsTest : public ::testing::Test {
 protected:
  runtime::Runtime rt = runtime::Runtime::build().value();
  ipc::Dispatcher dispatcher{rt.handle()};
  void SetUp() override { ASSERT_TRUE(register_commands(dispatcher).ok()); }
  void TearDown() override {
    // The provider sync is process-wide, but its task runs on this test's runtime, so it is reset
    // before that runtime shuts down.
    service::reset_provider_sync();
    rt.shutdown();
  }

  ipc_testing::Delivery invoke(const std::string& name) {
    auto resolver = std::make_shared<RecordingResolver>();
    EXPECT_TRUE(dispatcher.dispatch(ipc_testing::call(name, "{}", resolver))) << name;
    // A command that doesn't answer in time gives a default Delivery, so the comparison in the
    // test decides instead of an access to an empty optional.
    return resolver->wait_reply().value_or(ipc_testing::Delivery{});
  }
};

// The notices live in process-wide slots, and taking one empties its slot: the second call answers
// false or null.
TEST_F(OwnCommandsTest, NoticesAreTakenOnce) {
  service::ServiceNotices::global().set_repair_required(true);
  EXPECT_EQ(invoke("take_service_repair_notice"), resolved("true"));
  EXPECT_EQ(invoke("take_service_repair_notice"), resolved("false"));
  // A slot holds one notice, so the later text replaces the earlier one, which is never delivered.
  service::ServiceNotices::global().store_owner_notice("older");
  service::ServiceNotices::global().store_owner_notice("not owned by you");
  EXPECT_EQ(invoke("take_service_owner_notice"), resolved("\"not owned by you\""));
  EXPECT_EQ(invoke("take_service_owner_notice"), resolved("null"));
  EXPECT_EQ(invoke("take_dns_override_notice"), resolved("false"));
  // Records aren't merged either: tun and dns are gone once the second record arrives, and only
  // external-controller is reported.
  enhance::DiscardedKeysNotice::global().record({"tun", "dns"});
  enhance::DiscardedKeysNotice::global().record({"external-controller"});
  EXPECT_EQ(invoke("take_discarded_keys_notice"), resolved("\"external-controller\""));
  EXPECT_EQ(invoke("take_discarded_keys_notice"), resolved("null"));
  // The front end gets a kind to decide on, and the whole text, prefix included, as the reason.
  service::set_fallback_notice("approved core was rejected: unsigned");
  EXPECT_EQ(invoke("take_service_fallback_notice"),
            resolved(R"({"kind":"coreRejected","reason":"approved core was rejected: unsigned"})"));
  EXPECT_EQ(invoke("take_service_fallback_notice"), resolved("null"));
}

TEST_F(OwnCommandsTest, ProvidersAreRecheckedOnlyUnderTheService) {
  // In both modes the command still answers null, as it does under the service; the difference
  // shows only in the recheck slot, which must stay without a deadline.
  for (auto mode : {runstate::RunningMode::Sidecar, runstate::RunningMode::NotRunning}) {
    runstate::set_running_mode(mode);
    EXPECT_EQ(invoke("sync_runtime_providers"), resolved("null"));
    EXPECT_EQ(service::RecheckSlot::global().deadline(), std::nullopt);
  }
  runstate::set_running_mode(runstate::RunningMode::Service);
  // On the runtime, as the front end's calls arrive: the sync task starts there.
  auto on_runtime = rt.handle().block_on(
      [this]() -> runtime::Task<ipc_testing::Delivery> { co_return invoke("sync_runtime_providers"); });
  EXPECT_EQ(on_runtime, resolved("null"));
  // The provider-cache sync task takes the request as its next run.
  EXPECT_TRUE(runtime::testing::holds_within(std::chrono::seconds(2),
                                             [] { return !service::RecheckSlot::global().deadline().has_value(); }));
  // The running mode is global and would otherwise remain at Service for the tests that follow in
  // the same process.
  runstate::set_running_mode(runstate::RunningMode::NotRunning);
}

TEST_F(OwnCommandsTest, InterfaceQueriesAgreeWithTheSystem) {
  const std::vector<std::string> names = platform::interface_names();
  // Compared as JSON text, so the order of the names has to match as well.
  EXPECT_EQ(invoke("get_network_interfaces"), resolved(json::to_text(names)));
  const auto info = invoke("get_network_interfaces_info");
  ASSERT_EQ(info.kind, ipc_testing::Delivery::Kind::Resolve) << info.json;
  const json::JsonValue views = json::parse(info.json).value();
  // Checked in one direction only: each interface with details must be among the names, but a name
  // without details is no failure.
  for (const auto& view : views.as_array()) {
    const std::string name(view.as_object().at("name").as_string());
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  EXPECT_EQ(invoke("get_system_hostname"), resolved(json::to_text(host_name_text(platform::physical_dns_host_name()))));
}

TEST(HostNameTest, InvalidBytesAreEscaped) {
  EXPECT_EQ(host_name_text("desk-01"), "desk-01");
  // Valid UTF-8 passes unchanged; only bytes that don't form a character are escaped.
  EXPECT_EQ(host_name_text("b\xc3\xbcro"), "b\xc3\xbcro");
  // The literal is split because b is a hex digit and would be read as part of the escape before
  // it. The last byte, c3, opens a two-byte character that never ends, so it is escaped too.
  EXPECT_EQ(host_name_text("a\xff"
                           "b\xc3"),
            "a\\xffb\\xc3");
}

}  // namespace
}  // namespace cmd

namespace cmd {
namespace {

TEST(RegistrationTest, RegisteringTheTableTwiceStopsAtTheFirstName) {
  runtime::Runtime rt = runtime::Runtime::build().value();
  ipc::Dispatcher dispatcher(rt.handle());
  ASSERT_TRUE(register_commands(dispatcher).ok());
  // The second run stops at the first name of the table, and the count below shows that it added
  // nothing. That count has to be raised or lowered whenever a command joins or leaves the table.
  const Status again = register_commands(dispatcher);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(),
            "Command 'get_system_info' is registered multiple times. Remove the duplicate registration.");
  EXPECT_EQ(dispatcher.entries().size(), 92u);
  rt.shutdown();
}

}  // namespace
}  // namespace cmd
