// Pages in a real webview speaking the page protocol with the bridge: calls
// with their arguments as given, failures, ordered channel messages, events,
// and messages that do not come from the application's own pages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/bridge/page_bridge.hpp"
#include "app/context/testing/fixture_assets.hpp"
#include "app/context/testing/update_key_pair.hpp"
#include "app/gtk/page_routing.hpp"
#include "app/gtk/testing/gtk_display.hpp"
#include "app/gtk/tests/gtk_test_home.hpp"
#include "ipc/builder.hpp"
#include "ipc/call_args.hpp"
#include "json/writer.hpp"
#include "mihomo-control/client/tests/client_harness.hpp"
#include "runtime/testing/eventually.hpp"

namespace app_testing {
namespace {

using runtime::testing::holds_within;
using namespace std::chrono_literals;

// Runs scripts in a page of a real webview and judges them by what they post back. The fixture
// splits the posts: a text beginning with "report:" is stored for the test to poll, and any other
// goes through the routing to the bridge. A test first opens the window and waits for its page,
// then evaluates a script, then waits until enough reports have come before it compares them. Two
// small plugin commands defined here take the place of the real ones, so the expected answers
// follow from the arguments alone.
std::shared_ptr<const app_context::AppContext> test_context() {
  auto config = app_context::app_config_with_update_key(app_context::testing::make_update_key_pair().pubkey);
  return std::make_shared<const app_context::AppContext>(
      app_context::build_on_own_thread(std::move(config), embedded::fixture_assets()).value());
}

// Returns the arguments as JSON text, so the page's report shows what reached the command, nested
// objects and key spelling included.
Result<std::string> echo_arguments(const bridge::PluginRequest& request) { return json::to_text(request.args); }

// Resolves the channel the page passed as "onEvent", sends it the numbers from 0 to count - 1 as
// text and only then returns the count. With count 1000 the messages are "0" to "999", so the page
// can compare each one with its index.
Result<std::string> count_to(const bridge::PluginRequest& request) {
  QN_TRY(auto channel, ipc::resolve_channel(request.args.as_object().at("onEvent"), request.resolver));
  const std::int64_t count = request.args.as_object().at("count").as_int64();
  for (std::int64_t i = 0; i < count; ++i) QN_CHECK(channel(std::to_string(i)));
  return std::to_string(count);
}

constexpr std::string_view kReport = "report:";

// Each call is awaited before the next, which fixes the order of the reports. The wrapper around
// __deliver keeps a copy of each delivered text in window.__delivered and still passes it on;
// without that second step no call would be answered. The comparison message == i is loose, so it
// holds for the text "7" as well as for the number 7.
constexpr std::string_view kPageCalls = R"js((async function () {
  const ipc = window.__QUENOR_IPC__;
  const report = (value) => window.webkit.messageHandlers.quenor.postMessage("report:" + JSON.stringify(value));
  const delivered = [];
  const deliver = ipc.__deliver.bind(ipc);
  ipc.__deliver = (text) => { delivered.push(text); deliver(text); };
  window.__delivered = delivered;
  report(await ipc.invoke("plugin:fs|read_text_file", { filePath: "/tmp/a.txt", readOptions: { baseDir: 8 } }));
  try {
    await ipc.invoke("get_embedded_server_port");
    report("resolved");
  } catch (failure) {
    report(failure);
  }
  const got = [];
  const channel = new ipc.Channel((message) => got.push(message));
  const sent = await ipc.invoke("plugin:updater|download", { onEvent: channel, count: 1000 });
  report({ sent: sent, got: got.length, ordered: got.every((message, i) => message == i) });
  await ipc.listen("quenor://hello", (event) => report(event));
  report("listening");
})();)js";

class PageRoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QN_REQUIRE_DISPLAY();
    routing = std::make_shared<app::gtk::PageRouting>(recording.windows, bridge);
    recording.windows->on_window_built([this](const auto& window) { routing->adopt(window); });
    // Reports end here and never reach the bridge, which knows nothing of the prefix. The other
    // messages are moved on to the routing.
    recording.windows->on_page_message([this](const auto& window, platform::gtk::PageMessage message) {
      if (message.text.starts_with(kReport)) {
        std::lock_guard guard(lock);
        reports.push_back(message.text.substr(kReport.size()));
        return;
      }
      routing->receive(window, std::move(message));
    });
  }

  // The window "main" with the page script, once its page has loaded.
  Result<std::shared_ptr<platform::Window>> open_main(bool visible) {
    platform::WindowOptions options;
    options.label = "main";
    options.visible = visible;
    options.initialization_script = std::string(bridge::page_shim_script());
    // Shared with the callback rather than a plain local, because the window may report a load
    // after open_main has returned, for instance after the time limit.
    auto loaded = std::make_shared<std::atomic<bool>>(false);
    options.on_page_load = [loaded](platform::PageLoad load) {
      if (load == platform::PageLoad::Finished) *loaded = true;
    };
    QN_TRY(auto built, recording.windows->build(options));
    if (!holds_within(20s, [&] { return loaded->load(); })) return Error("the page did not load");
    return built;
  }

  // Copies the list under the lock, so a test can compare it while further reports arrive.
  std::vector<std::string> reported() {
    std::lock_guard guard(lock);
    return reports;
  }

  mihomo_test::Core core;
  mihomo_test::Client client{mihomo_test::pipe_config()};
  // Declared after `client` because members are initialised in that order and the router takes
  // client.shared().
  std::shared_ptr<bridge::PageBridge> bridge = bridge::make_bridge({
      test_context(),
      std::make_shared<const ipc::Router>(ipc::builder(runtime::RuntimeHandle::global()).value().dispatcher,
                                          client.shared()),
      runtime::RuntimeHandle::global(),
      bridge::PluginTable{{"plugin:updater|download", count_to}, {"plugin:fs|read_text_file", echo_arguments}},
  });
  RecordingWindows recording{test_root() / "round-trip"};
  std::shared_ptr<app::gtk::PageRouting> routing;
  std::mutex lock;
  std::vector<std::string> reports;
};

TEST_F(PageRoundTripTest, PageCallsChannelsAndEventsTravelTheWebview) {
  auto built = open_main(false);
  ASSERT_TRUE(built.ok()) << built.error().chain();
  auto window = recording.windows->find_web("main");
  window->evaluate_script(std::string(kPageCalls));
  // The four reports are the echoed arguments, the failure, the channel's summary and "listening".
  // The event below must wait for the fourth, since before it the page has no listener.
  ASSERT_TRUE(holds_within(30s, [&] { return reported().size() >= 4; })) << ::testing::PrintToString(reported());

  // A message of a page that is not the application's own gets no answer.
  routing->receive(window, {R"({"id":990,"cmd":"get_sidecar_failure"})", "https://example.com/", false});
  bridge->emit("quenor://hello", R"({"a":[1]})");
  ASSERT_TRUE(holds_within(10s, [&] { return reported().size() >= 5; }));
  EXPECT_THAT(reported(), ::testing::ElementsAre(R"({"filePath":"/tmp/a.txt","readOptions":{"baseDir":8}})",
                                                 R"({"detail":"embedded server port is not initialized"})",
                                                 R"({"sent":1000,"got":1000,"ordered":true})", R"("listening")",
                                                 R"({"event":"quenor://hello","payload":{"a":[1]}})"));
  // Searches the deliveries kept by the first script for the id 990 and posts the answer as a
  // sixth report; "false" means that nothing carrying that id came back.
  window->evaluate_script(
      "window.webkit.messageHandlers.quenor.postMessage('report:' + JSON.stringify(window.__delivered.some("
      "(text) => text.includes('\"id\":990'))))");
  ASSERT_TRUE(holds_within(10s, [&] { return reported().size() >= 6; }));
  EXPECT_EQ(reported().back(), "false");
  EXPECT_TRUE((*built)->destroy().ok());
}

// Hiding and showing the window reach its page as visibility events; the page
// keeps running while it is hidden.
TEST_F(PageRoundTripTest, PagesHearTheirWindowHiddenAndShown) {
  auto built = open_main(true);
  ASSERT_TRUE(built.ok()) << built.error().chain();
  auto window = recording.windows->find_web("main");
  // "listening" is posted once the listen call has resolved, so the test hides the window only
  // when the page can hear it.
  window->evaluate_script(R"js(window.__QUENOR_IPC__.listen("window://visibility", (event) =>
      window.webkit.messageHandlers.quenor.postMessage("report:" + JSON.stringify(event.payload)))
    .then(() => window.webkit.messageHandlers.quenor.postMessage("report:listening"));)js");
  ASSERT_TRUE(holds_within(10s, [&] { return reported().size() >= 1; }));
  ASSERT_TRUE((*built)->hide().ok());
  ASSERT_TRUE((*built)->hide().ok());
  ASSERT_TRUE((*built)->show().ok());
  ASSERT_TRUE(holds_within(10s, [&] { return reported().size() >= 3; })) << ::testing::PrintToString(reported());
  // A passing iconified state comes as a pair: wait for its second half.
  holds_within(2s, [&] { return reported().size() % 2 == 1; });
  std::vector<std::string> heard = reported();
  // The second hide changed nothing, so nothing came between hidden and
  // shown. Without a window manager the toolkit may report a passing
  // iconified state just after a map: a further hidden/shown pair.
  EXPECT_THAT(std::vector(heard.begin(), heard.begin() + 3),
              ::testing::ElementsAre("listening", R"({"visible":false})", R"({"visible":true})"));
  // The count is "listening" plus whole hidden/shown pairs: 1 + 2 = 3, or 1 + 4 = 5 with one
  // passing pair. A count of 4 would mean a pair cut in half.
  EXPECT_TRUE(heard.size() == 3 || heard.size() == 5) << ::testing::PrintToString(heard);
  EXPECT_EQ(heard.back(), R"({"visible":true})");
  EXPECT_TRUE((*built)->destroy().ok());
}

}  // namespace
}  // namespace app_testing
