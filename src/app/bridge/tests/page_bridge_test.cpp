// The bridge between pages and the client: the authority in front of every
// call, the routes behind it, ordered channel messages and event fan-out.
#include "app/bridge/page_bridge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/bridge/tests/recording_page.hpp"
#include "app/context/testing/fixture_assets.hpp"
#include "app/context/testing/update_key_pair.hpp"
#include "ipc/builder.hpp"
#include "ipc/call_args.hpp"
#include "json/decode.hpp"
#include "mihomo-control/client/tests/client_harness.hpp"

namespace bridge {
namespace {

using bridge_testing::RecordingPage;
using ::testing::ElementsAre;

// The configuration carries the public key of a pair made on the spot, so no fixed key is needed.
std::shared_ptr<const app_context::AppContext> test_context() {
  auto config = app_context::app_config_with_update_key(app_context::testing::make_update_key_pair().pubkey);
  return std::make_shared<const app_context::AppContext>(
      app_context::build_on_own_thread(std::move(config), embedded::fixture_assets()).value());
}

// Sends `count` numbered messages on the call's "onEvent" channel, then
// answers how many it sent.
Result<std::string> count_to(const PluginRequest& request) {
  // The argument is a text such as "__CHANNEL__:3", which the request's resolver turns into
  // something callable. All messages are sent before the body returns, which lets a test check
  // that the result comes last.
  QN_TRY(auto channel, ipc::resolve_channel(request.args.as_object().at("onEvent"), request.resolver));
  const std::int64_t count = request.args.as_object().at("count").as_int64();
  for (std::int64_t i = 0; i < count; ++i) QN_CHECK(channel(std::to_string(i)));
  return std::to_string(count);
}

// Answers the scopes the call was bound to and the page's window.
Result<std::string> describe_call(const PluginRequest& request) {
  // Reports only the number of scopes, enough to show that the bridge bound them to the call.
  return fmt::format(R"({{"command":"{}","scopes":{},"window":"{}"}})", request.command, request.scopes.size(),
                     request.origin.window);
}

class PageBridgeTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse: the bridge takes client.shared(), so
  // the client must come before it.
  mihomo_test::Core core;
  mihomo_test::Client client{mihomo_test::pipe_config()};
  // The three plugin commands get test bodies, so the tests see what the bridge passes on and not
  // what the real plugins do.
  std::shared_ptr<PageBridge> bridge = make_bridge({
      test_context(),
      std::make_shared<const ipc::Router>(ipc::builder(runtime::RuntimeHandle::global()).value().dispatcher,
                                          client.shared()),
      runtime::RuntimeHandle::global(),
      PluginTable{{"plugin:updater|download", count_to},
                  {"plugin:http|fetch", describe_call},
                  {"plugin:fs|read_text_file", describe_call}},
  });
  // Left at its defaults, which the tests rely on to mean the main window: describe_call reports
  // "main" for it.
  PageOrigin main_page;

  // The one message the call got back.
  std::string call(std::string_view message, const PageOrigin& origin) {
    // A fresh page for each call, so the first message can only belong to this call. It goes away
    // on return, which the count of attached pages in the event test depends on.
    auto page = std::make_shared<RecordingPage>();
    bridge->receive(message, origin, page);
    auto messages = page->wait_for(1);
    EXPECT_EQ(messages.size(), 1u) << message;
    return messages.empty() ? "" : messages.front();
  }
  // Always sends id 1, the id that refused() expects.
  std::string call(std::string_view command, std::string_view args = "{}") {
    return call(fmt::format(R"({{"id":1,"cmd":"{}","args":{}}})", command, args), main_page);
  }
};

// The text is put in unescaped, so this suits only refusals without quotes or backslashes.
std::string refused(std::string_view text) { return fmt::format(R"({{"id":1,"ok":false,"error":"{}"}})", text); }

// The wording shows where a call ended: an unlisted plugin command is "not allowed by ACL", while
// an unknown command without a plugin prefix gets past the authority and is "not found". The last
// two cases reach the test bodies with one scope bound.
TEST_F(PageBridgeTest, CallsPassTheAuthorityAndReachTheirRoute) {
  struct Case {
    std::string_view command;
    std::string expected;
  } cases[] = {
      {"plugin:fs|remove", refused("Command plugin:fs|remove not allowed by ACL")},
      {"plugin:shell|open", refused("Command plugin:shell|open not allowed by ACL")},
      {"plugin:mihomo|nope", refused("Command plugin:mihomo|nope not allowed by ACL")},
      {"get_sidecar_failure", R"({"id":1,"ok":true,"value":{"revision":0,"detail":null}})"},
      {"get_embedded_server_port",
       R"({"id":1,"ok":false,"error":{"detail":"embedded server port is not initialized"}})"},
      {"no_such_command", refused("Command no_such_command not found")},
      {"plugin:notification|notify", refused("plugin:notification|notify is not available on this platform")},
      {"plugin:event|listen", refused("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.")},
      {"plugin:http|fetch", R"({"id":1,"ok":true,"value":{"command":"fetch","scopes":1,"window":"main"}})"},
      {"plugin:fs|read_text_file",
       R"({"id":1,"ok":true,"value":{"command":"read_text_file","scopes":1,"window":"main"}})"},
  };
  for (const Case& test : cases) EXPECT_EQ(call(test.command), test.expected) << test.command;

  // The version depends on the running core, so only the start of the answer and one member are
  // compared.
  const std::string version = call("plugin:mihomo|get_version");
  EXPECT_TRUE(version.starts_with(R"({"id":1,"ok":true,"value":{)")) << version;
  EXPECT_NE(version.find(R"("meta":true)"), std::string::npos) << version;
}

TEST_F(PageBridgeTest, OnlyTheMainWindowOrWebviewIsAdmitted) {
  // The id is a text here, so it must come back with its quotes. "args" is left out and defaults
  // to {}.
  const std::string message = R"({"id":"a","cmd":"plugin:http|fetch"})";
  PageOrigin other{"settings", "settings", true, nullptr};
  EXPECT_EQ(call(message, other), R"({"id":"a","ok":false,"error":"Command plugin:http|fetch not allowed by ACL"})");
  // One matching label is enough: the webview is "main" although the window is "settings", and the
  // body still sees the window's own name.
  PageOrigin main_webview{"settings", "main", true, nullptr};
  EXPECT_EQ(call(message, main_webview),
            R"({"id":"a","ok":true,"value":{"command":"fetch","scopes":1,"window":"settings"}})");
}

TEST_F(PageBridgeTest, MessagesOutsideTheApplicationAreDroppedAndBrokenOnesAnsweredWhenTheyCan) {
  auto page = std::make_shared<RecordingPage>();
  // Both labels are those of the main page, so only the false flag can be the reason for the drop.
  PageOrigin foreign{"main", "main", false, nullptr};
  bridge->receive(R"({"id":1,"cmd":"get_sidecar_failure"})", foreign, page);
  bridge->receive("not json", main_page, page);
  // This one parses but has no id, so there is nothing to answer it under, just as with the text
  // before it.
  bridge->receive(R"({"cmd":5})", main_page, page);
  bridge->receive(R"({"id":9,"cmd":5})", main_page, page);
  // Exactly one message, for id 9, shows that the three calls before it were dropped without an
  // answer.
  EXPECT_THAT(page->wait_for(1), ElementsAre(R"({"id":9,"ok":false,"error":"a call names its command in \"cmd\""})"));
  bridge->receive(R"({"id":2,"cmd":"get_sidecar_failure"})", main_page, page);
  EXPECT_EQ(page->wait_for(2).back(), R"({"id":2,"ok":true,"value":{"revision":0,"detail":null}})");
}

TEST_F(PageBridgeTest, CallsThatDoNotParseAreRefusedUnderTheCallersIdOrDropped) {
  // A thousand nested arrays are more than the parser accepts, while the scan for the id skips
  // them by counting brackets.
  const std::string deep = std::string(1000, '[') + std::string(1000, ']');
  struct Case {
    std::string message;
    std::string id;  // as answered; empty: no answer
  };
  // The first six cases have an id that can be read although the message as a whole is refused;
  // the last five have one that is malformed, of the wrong type, repeated or absent. The length 55
  // is given because the text holds a zero byte, which would otherwise end it early. In the "late"
  // case the brackets sit inside a text and must not count, and what follows the closing brace is
  // what breaks the message.
  const Case cases[] = {
      {R"({"id":1,"cmd":"get_sidecar_failure","args":)" + deep + "}", "1"},
      {"{\"id\":2,\"cmd\":\"get_sidecar_failure\",\"args\":{\"a\":\"\xff\"}}", "2"},
      {std::string("{\"id\":3,\"cmd\":\"get_sidecar_failure\",\"args\":{\"a\":\"x\0y\"}}", 55), "3"},
      {R"({"id":1e400,"cmd":"get_sidecar_failure"})", "1e400"},
      {R"({"args":{"a":[")" + deep + R"("]},"cmd":"x","id":"late"})" + deep, R"("late")"},
      {"{\"id\":\"a\\u0062\",\"cmd\":\"x\",\"args\":\"\xff\"}", R"("ab")"},
      {"{\"id\":\"\xff\",\"cmd\":\"x\",\"args\":" + deep + "}", ""},
      {R"({"id":[1],"cmd":"x","args":)" + deep + "}", ""},
      {R"({"id":1,"id":2,"args":)" + deep + "}", ""},
      {R"({"cmd":"x","args":)" + deep + "}", ""},
      {"not json", ""},
  };
  for (const Case& test : cases) {
    auto page = std::make_shared<RecordingPage>();
    bridge->receive(test.message, main_page, page);
    // A valid call sent afterwards marks the end: if its answer comes first, the broken message
    // was dropped, and no test has to wait for silence.
    bridge->receive(R"({"id":"after","cmd":"plugin:http|fetch"})", main_page, page);
    const auto answers = page->wait_for(test.id.empty() ? 1 : 2);
    ASSERT_FALSE(answers.empty()) << test.message.substr(0, 80);
    if (test.id.empty()) {
      EXPECT_THAT(answers.front(), ::testing::StartsWith(R"({"id":"after",)")) << test.message.substr(0, 80);
      continue;
    }
    ASSERT_EQ(answers.size(), 2u) << test.message.substr(0, 80);
    // The prefix stops after the quote that opens the error, so the refusal must be a plain text
    // but its wording is left open.
    EXPECT_THAT(answers.front(), ::testing::StartsWith(fmt::format(R"({{"id":{},"ok":false,"error":")", test.id)));
    // The id comes back as the caller wrote it, even one no double holds.
    if (test.id != "1e400") {
      EXPECT_TRUE(json::parse(answers.front()).ok()) << answers.front();
    }
  }
}

TEST_F(PageBridgeTest, ChannelMessagesArriveInOrderBeforeTheResult) {
  auto page = std::make_shared<RecordingPage>();
  // A thousand messages give a wrong order a fair chance to show. The 3 in the channel text must
  // come back as the number in "channel".
  bridge->receive(R"({"id":4,"cmd":"plugin:updater|download","args":{"onEvent":"__CHANNEL__:3","count":1000}})",
                  main_page, page);
  // 1000 channel messages and one result make 1001.
  auto messages = page->wait_for(1001);
  ASSERT_EQ(messages.size(), 1001u);
  // ASSERT stops at the first mismatch, so one lost message does not report every later one as
  // well.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(messages[i], fmt::format(R"({{"id":4,"channel":3,"message":{}}})", i));
  EXPECT_EQ(messages.back(), R"({"id":4,"ok":true,"value":1000})");
}

TEST_F(PageBridgeTest, CoreStreamsSendOnTheCallersChannel) {
  auto page = std::make_shared<RecordingPage>();
  bridge->receive(R"({"id":5,"cmd":"plugin:mihomo|ws_memory","args":{"onMessage":"__CHANNEL__:8"}})", main_page, page);
  auto messages = page->wait_for(2);
  // The stream goes on sending, so the number of messages has no upper bound. Here the result
  // comes first and the channel messages follow, the reverse of the counting test.
  ASSERT_GE(messages.size(), 2u);
  EXPECT_TRUE(messages[0].starts_with(R"({"id":5,"ok":true,"value":)")) << messages[0];
  EXPECT_TRUE(messages[1].starts_with(R"({"id":5,"channel":8,"message":{"inuse":)")) << messages[1];
  bridge->receive(R"({"id":6,"cmd":"plugin:mihomo|clear_all_ws_connections"})", main_page, page);
  // Stream messages may still arrive ahead of this answer, so it is looked for among all messages
  // and not at a fixed place.
  EXPECT_TRUE(mihomo_test::eventually([&] {
    for (const auto& message : page->messages())
      if (message.starts_with(R"({"id":6,"ok":true)")) return true;
    return false;
  }));
}

TEST_F(PageBridgeTest, EventsReachEveryAttachedPageUntilItLeaves) {
  auto first = std::make_shared<RecordingPage>();
  auto second = std::make_shared<RecordingPage>();
  auto gone = std::make_shared<RecordingPage>();
  bridge->attach(first);
  // Attached a second time on purpose: the page must still count once and get each event once.
  bridge->attach(first);
  bridge->attach(gone);
  EXPECT_EQ(call(R"({"id":1,"cmd":"plugin:event|listen","args":{"event":"window://focus","handler":1}})", main_page),
            R"({"id":1,"ok":true,"value":1})");
  // This page is not attached by hand; its call is enough to make it receive events. The value 2
  // in its answer shows that listener ids run on across pages.
  bridge->receive(R"({"id":2,"cmd":"plugin:event|listen","args":{"event":"kestrin://notice-message","handler":1}})",
                  main_page, second);
  // Waiting here makes sure the call was handled before pages are counted and events sent.
  second->wait_for(1);
  // Drops the test's only reference, so the count below shows that being attached does not keep a
  // page alive.
  gone.reset();
  EXPECT_EQ(bridge->attached_pages(), 2u);  // the page of call() is gone as well
  // Neither page listened for this name, yet both receive it: the bridge sends events to every
  // attached page without filtering by listener.
  bridge->emit("kestrin://refresh-clash-config", "null");
  bridge->receive(R"({"id":3,"cmd":"plugin:event|emit","args":{"event":"quenor://hello","payload":{"a":[1]}}})",
                  main_page, second);
  EXPECT_THAT(first->wait_for(2), ElementsAre(R"({"event":"kestrin://refresh-clash-config","payload":null})",
                                              R"({"event":"quenor://hello","payload":{"a":[1]}})"));
  // The sender gets its own event too, ahead of the answer to the call that emitted it.
  EXPECT_THAT(
      second->wait_for(4),
      ElementsAre(R"({"id":2,"ok":true,"value":2})", R"({"event":"kestrin://refresh-clash-config","payload":null})",
                  R"({"event":"quenor://hello","payload":{"a":[1]}})", R"({"id":3,"ok":true,"value":null})"));
  // One detach is enough although the page was attached twice.
  bridge->detach(first);
  bridge->emit("kestrin://refresh-kestrin-config", "null");
  EXPECT_EQ(first->messages().size(), 2u);
  EXPECT_EQ(second->wait_for(5).back(), R"({"event":"kestrin://refresh-kestrin-config","payload":null})");
}

TEST(PageShimTest, DefinesThePageApiForBothCarriers) {
  // The script is only searched for the names that pages and carriers rely on; it is not run.
  const std::string_view script = page_shim_script();
  for (std::string_view part : {"window.__QUENOR_IPC__", "__deliver", "/__quenor/ws", "messageHandlers.quenor",
                                "__CHANNEL__:", "plugin:event|listen"})
    EXPECT_NE(script.find(part), std::string_view::npos) << part;
}

}  // namespace
}  // namespace bridge
