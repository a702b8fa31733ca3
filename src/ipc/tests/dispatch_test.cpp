// The road of a call: exact name matching, the plugin route, plain versus
// task commands and the one reply every call gets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "ipc/builder.hpp"
#include "ipc/router.hpp"
#include "ipc/tests/recording_resolver.hpp"
#include "mihomo-control/client/tests/client_harness.hpp"
#include "runtime/notify.hpp"
#include "runtime/runtime.hpp"

namespace ipc_testing {
namespace {

using ::testing::ElementsAre;

// Sets only the name and the kind; the other members keep their defaults.
ipc::CommandEntry entry(std::string_view name, ipc::CommandKind kind) {
  ipc::CommandEntry e;
  e.name = name;
  e.kind = kind;
  return e;
}

// An empty signature, for bodies whose types no test looks at.
ipc::SignatureTypes no_types(declare::TypeRegistry&) { return {}; }

class DispatchTest : public ::testing::Test {
 protected:
  // Members are built from top to bottom and destroyed in reverse. The router comes last because
  // its initialiser uses both the dispatcher and the client, and the core outlives the client
  // declared after it.
  mihomo_test::Core core;
  mihomo_test::Client client{mihomo_test::pipe_config()};
  // Runs on the global runtime handle, so the fixture owns no runtime and has none to shut down.
  std::shared_ptr<ipc::Dispatcher> dispatcher = ipc::builder(runtime::RuntimeHandle::global()).value().dispatcher;
  ipc::Router router{dispatcher, client.shared()};

  // Sends one call through the router and hands back its reply. The count is checked after the
  // wait, so a second reply that has arrived by then fails the test too. On a timeout the result
  // is a default Delivery, a resolve with empty text, which matches none of the replies expected
  // below.
  Delivery invoke(const std::string& name, std::string_view args = "{}") {
    auto resolver = std::make_shared<RecordingResolver>();
    router.invoke(call(name, args, resolver));
    auto reply = resolver->wait_reply();
    EXPECT_EQ(resolver->replies(), 1) << name;
    return reply.value_or(Delivery{});
  }
};

// The names miss in different ways: changed case, added blanks, a cut-off name, a dispatcher
// command behind the plugin prefix, an unknown plugin, and the bare prefix, whose remaining
// command is the empty string. The rejection repeats the name untrimmed.
TEST_F(DispatchTest, NamesMatchByteForByte) {
  for (const char* name : {"Get_sidecar_failure", "get_sidecar_failurE", "get_sidecar_failure ", " get_sidecar_failure",
                           "get_proxies", "get_sidecar", "plugin:mihomo|Get_version",
                           "plugin:mihomo|get_sidecar_failure", "plugin:other|get_version", "plugin:mihomo|"}) {
    EXPECT_EQ(invoke(name), rejected(ipc::json_text(std::string("Command ") + name + " not found"))) << name;
  }
}

TEST_F(DispatchTest, CoreControlCallsReachTheStandInCore) {
  // The router strips the prefix, so the plugin is asked for get_version alone.
  const Delivery reply = invoke("plugin:mihomo|get_version");
  ASSERT_EQ(reply.kind, Delivery::Kind::Resolve) << reply.json;
  const auto version = json::parse(reply.json).value();
  EXPECT_TRUE(version.as_object().contains("version")) << reply.json;
  EXPECT_EQ(version.as_object().at("meta"), json::JsonValue(true)) << reply.json;
}

TEST_F(DispatchTest, EmbeddedServerPortBeforeTheServerBinds) {
  EXPECT_EQ(invoke("get_embedded_server_port"), rejected(R"({"detail":"embedded server port is not initialized"})"));
  // A command without arguments also takes a call whose payload is no object.
  EXPECT_EQ(invoke("get_sidecar_failure", "null"), resolved(R"({"revision":0,"detail":null})"));
}

TEST(DispatcherTest, PlainCommandsAnswerWhileAnEarlierTaskRuns) {
  runtime::Runtime rt = runtime::Runtime::build().value();
  ipc::Dispatcher dispatcher(rt.handle());
  // Holds the slow task open until the test releases it, which fixes the order of the two replies
  // without any sleeping.
  auto release = std::make_shared<runtime::Notify>();
  const auto slow = entry("slow", ipc::CommandKind::Task);
  const auto quick = entry("quick", ipc::CommandKind::Plain);
  ASSERT_TRUE(dispatcher
                  .add(slow, {ipc::TaskBody([release](const ipc::CallArgs&) -> runtime::Task<ipc::Answer> {
                                co_await release->notified();
                                co_return ipc::resolve_json("\"slow\"");
                              }),
                              &no_types})
                  .ok());
  ASSERT_TRUE(
      dispatcher.add(quick, {ipc::PlainBody([](const ipc::CallArgs&) { return ipc::resolve_json("1"); }), &no_types})
          .ok());
  auto first = std::make_shared<RecordingResolver>();
  auto second = std::make_shared<RecordingResolver>();
  ASSERT_TRUE(dispatcher.dispatch(call("slow", "{}", first)));
  ASSERT_TRUE(dispatcher.dispatch(call("quick", "{}", second)));
  // The plain command answered inside the call.
  EXPECT_THAT(second->deliveries(), ElementsAre(resolved("1")));
  // Checked before the release; afterwards the task may finish at any moment on the runtime.
  EXPECT_EQ(first->replies(), 0);
  release->notify_one();
  // The task answers after its dispatch call has returned, so the reply has to be waited for.
  EXPECT_EQ(first->wait_reply(), resolved("\"slow\""));
  rt.shutdown();
}

// Four calls end in four ways: an exception in a plain command, an exception in a task, a task
// still waiting at shutdown, and a normal finish after channel messages.
TEST(DispatcherTest, EveryCallGetsExactlyOneReply) {
  runtime::Runtime rt = runtime::Runtime::build().value();
  ipc::Dispatcher dispatcher(rt.handle());
  const auto thrower = entry("thrower", ipc::CommandKind::Plain);
  const auto task_thrower = entry("task_thrower", ipc::CommandKind::Task);
  const auto parked = entry("parked", ipc::CommandKind::Task);
  const auto streamer = entry("streamer", ipc::CommandKind::Task);
  // Nothing notifies this, so the parked task is still waiting when the runtime shuts down.
  auto never = std::make_shared<runtime::Notify>();
  ASSERT_TRUE(
      dispatcher
          .add(thrower, {ipc::PlainBody([](const ipc::CallArgs&) -> ipc::Answer { throw std::runtime_error("boom"); }),
                         &no_types})
          .ok());
  ASSERT_TRUE(dispatcher
                  .add(task_thrower, {ipc::TaskBody([](const ipc::CallArgs&) -> runtime::Task<ipc::Answer> {
                                        throw std::runtime_error("bang");
                                        // Not reached, but the co_return makes the lambda a
                                        // coroutine; without it the throw would happen in an
                                        // ordinary function, at the moment the body is called.
                                        co_return ipc::resolve_null();
                                      }),
                                      &no_types})
                  .ok());
  ASSERT_TRUE(dispatcher
                  .add(parked, {ipc::TaskBody([never](const ipc::CallArgs&) -> runtime::Task<ipc::Answer> {
                                  co_await never->notified();
                                  co_return ipc::resolve_null();
                                }),
                                &no_types})
                  .ok());
  ASSERT_TRUE(dispatcher
                  .add(streamer, {ipc::TaskBody([](const ipc::CallArgs& args) -> runtime::Task<ipc::Answer> {
                                    auto channel = args.channel("onEvent");
                                    if (!channel.ok())
                                      co_return ipc::Answer{false, ipc::json_text(channel.error().message())};
                                    // Sends "0", "1" and "2" to channel 42, the number taken from
                                    // __CHANNEL__:42, before the task gives its reply.
                                    for (int i = 0; i < 3; ++i) (void)(*channel)(std::to_string(i));
                                    co_return ipc::resolve_json("\"done\"");
                                  }),
                                  &no_types})
                  .ok());
  auto thrown = std::make_shared<RecordingResolver>();
  auto task_thrown = std::make_shared<RecordingResolver>();
  auto dropped = std::make_shared<RecordingResolver>();
  auto streamed = std::make_shared<RecordingResolver>();
  dispatcher.dispatch(call("thrower", "{}", thrown));
  dispatcher.dispatch(call("task_thrower", "{}", task_thrown));
  dispatcher.dispatch(call("parked", "{}", dropped));
  dispatcher.dispatch(call("streamer", R"({"onEvent":"__CHANNEL__:42"})", streamed));
  EXPECT_EQ(thrown->wait_reply(), rejected(R"("command `thrower` failed: boom")"));
  EXPECT_EQ(task_thrown->wait_reply(), rejected(R"("command `task_thrower` failed: bang")"));
  // wait_reply passes over channel messages, so once it returns, the whole sequence up to the
  // reply has been recorded.
  ASSERT_TRUE(streamed->wait_reply());
  EXPECT_THAT(streamed->deliveries(),
              ElementsAre(Delivery{Delivery::Kind::Channel, 42, "0"}, Delivery{Delivery::Kind::Channel, 42, "1"},
                          Delivery{Delivery::Kind::Channel, 42, "2"}, resolved("\"done\"")));
  // The order matters: no reply while the runtime is up, then one rejection from the shutdown.
  // Nothing waits after shutdown, so the rejection must have been delivered by the time it
  // returns.
  EXPECT_EQ(dropped->replies(), 0);
  rt.shutdown();
  EXPECT_THAT(dropped->deliveries(), ElementsAre(rejected(R"("command `parked` ended without a reply")")));
  for (const auto& r : {thrown, task_thrown, streamed}) EXPECT_EQ(r->replies(), 1);
}

TEST(DispatcherTest, ADuplicateRegistrationIsRefusedWithItsText) {
  runtime::Runtime rt = runtime::Runtime::build().value();
  ipc::Dispatcher dispatcher(rt.handle());
  const auto first = entry("get_sidecar_failure", ipc::CommandKind::Plain);
  const auto again = entry("get_sidecar_failure", ipc::CommandKind::Plain);
  // Called once per registration, so the two attempts have equal bodies and kinds and clash by
  // name alone.
  auto body = [] {
    return ipc::CommandBody{ipc::PlainBody([](const ipc::CallArgs&) { return ipc::resolve_null(); }), &no_types};
  };
  ASSERT_TRUE(dispatcher.add(first, body()).ok());
  const Status duplicate = dispatcher.add(again, body());
  ASSERT_FALSE(duplicate.ok());
  EXPECT_EQ(duplicate.error().message(),
            "Command 'get_sidecar_failure' is registered multiple times. Remove the duplicate registration.");
  rt.shutdown();
}

}  // namespace
}  // namespace ipc_testing
