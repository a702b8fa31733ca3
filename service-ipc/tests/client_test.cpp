#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/testing/process_kill.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/testing/eventually.hpp"
#include "service-ipc/endpoints.hpp"
#include "service-ipc/pipe_server_check.hpp"
#include "service-ipc/testing/service_fixture.hpp"

namespace tarnwell_service_ipc {
namespace {

using service_testing::ServiceTest;
using Paths = std::vector<std::string>;

class ClientTest : public ServiceTest {
 protected:
  // The runtime is a parameter so that a test can send the same request from two of them.
  Result<Response<ServiceStatusSnapshot>> status_on(runtime::Runtime& rt) {
    return rt.handle().block_on([this]() -> runtime::Task<Result<Response<ServiceStatusSnapshot>>> {
      co_return co_await client::status(credentials(), std::nullopt);
    });
  }
};

TEST_F(ClientTest, ProbesOncePerClientAndRuntime) {
  start_service();
  auto first = status_on(*runtime);
  ASSERT_TRUE(first.ok()) << first.error().chain();
  EXPECT_EQ(first->code, 0);
  ASSERT_TRUE(status_on(*runtime).ok());
  EXPECT_EQ(request_paths(), (Paths{"/magic", "/status", "/status"}));

  auto other = runtime::Runtime::build();
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(status_on(*other).ok());
  ASSERT_TRUE(status_on(*runtime).ok());
  // Going back to the first runtime probes again, because the client made for the other one took
  // its place: four status requests, three probes.
  EXPECT_EQ(request_paths(), (Paths{"/magic", "/status", "/status", "/magic", "/status", "/magic", "/status"}));
}

TEST_F(ClientTest, ProtocolHeaderAndNullPayloadOnEveryAuthenticatedRequest) {
  start_service();
  ASSERT_TRUE(status_on(*runtime).ok());
  auto log = request_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find("\"X-IPC-Magic\""), std::string::npos);
  EXPECT_EQ(log[0].find("X-Tarnwell-Service-Protocol"), std::string::npos);
  EXPECT_NE(log[1].find("\"X-Tarnwell-Service-Protocol\":\"2.6\""), std::string::npos);
  // The body is logged as a string inside the JSON line, so its quotes appear escaped here, unlike
  // those of the headers above.
  EXPECT_NE(log[1].find(R"(\"payload\":null)"), std::string::npos);
  EXPECT_NE(log[1].find(R"(\"token\":\"***\")"), std::string::npos) << "tokens are masked in the log";
}

TEST_F(ClientTest, TransportFailureEvictsButAnUndecodableReplyDoesNot) {
  // The 1500 ms delay is five times the client's 300 ms timeout, so the logs request cannot be
  // answered in time.
  start_service(R"({"routes":[{"path":"/status","body":"not json","times":1},)"
                R"({"path":"/clash/logs","delay_ms":1500,"times":3}]})");
  auto undecodable = status_on(*runtime);
  ASSERT_FALSE(undecodable.ok());
  // The "n" of "not json" reads as the start of null, so the parser fails on the "o" in column 2.
  EXPECT_EQ(undecodable.error().message(), "expected ident at line 1 column 2");
  ASSERT_TRUE(status_on(*runtime).ok());
  // No second /magic: a reply that arrived but could not be decoded leaves the cached client in
  // place.
  EXPECT_EQ(request_paths(), (Paths{"/magic", "/status", "/status"}));

  auto timed_out = run([this]() -> runtime::Task<Result<Response<LogLines>>> {
    co_return co_await client::clash_logs(credentials(), std::nullopt);
  });
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.error().message(), "request on pipe \\\\.\\pipe\\tarnwell-service timed out after 300 ms");
  ASSERT_TRUE(status_on(*runtime).ok());
  auto paths = request_paths();
  ASSERT_GE(paths.size(), 2u);
  // Only the last two paths are compared, which leaves open how often /clash/logs was sent. The
  // new /magic shows that the timeout dropped the client.
  EXPECT_EQ((Paths{paths[paths.size() - 2], paths.back()}), (Paths{"/magic", "/status"}));
}

TEST_F(ClientTest, MalformedRepliesFailTheRequest) {
  struct Case {
    std::string body;
    std::string failure;
  };
  // Columns count from 1 within the body. In the first, the missing field is noticed at the
  // closing brace, the tenth character; in the last, the object ends at 25 and the stray x stands
  // at 27.
  const std::vector<Case> cases{
      {R"({"code":0})", "missing field `message` at line 1 column 10"},
      {R"([0,"ok"])", "invalid length 2, expected struct Response with 3 elements at line 1 column 8"},
      {R"({"code":0,"message":"ok","data":{"is_active":1}})",
       "invalid type: integer `1`, expected a boolean at line 1 column 46"},
      {R"({"code":0,"message":"ok"} x)", "trailing characters at line 1 column 27"},
  };
  std::string routes;
  for (const Case& c : cases) {
    if (!routes.empty()) routes += ",";
    // The body goes in as a JSON string, so it needs its own quoting and escaping. With one use
    // per rule, the replies come in the order of the cases, and the loop below must keep that
    // order.
    routes += R"({"path":"/status","times":1,"body":)" + json::to_text(json::JsonValue(c.body)) + "}";
  }
  start_service(R"({"routes":[)" + routes + "]}");
  for (const Case& c : cases) {
    auto reply = status_on(*runtime);
    ASSERT_FALSE(reply.ok()) << c.body;
    EXPECT_EQ(reply.error().message(), c.failure);
  }
}

TEST_F(ClientTest, InstallationQueryRefusalsAndVersionReplyAsItCame) {
  // Rules for the same path are used up in turn: the first installation query gets code 7, the
  // second code 0 without data, and the third the service's normal answer.
  start_service(R"({"routes":[{"path":"/installation","code":7,"message":"not allowed","times":1},)"
                R"({"path":"/installation","code":0,"message":"ok","times":1},)"
                R"({"path":"/version","code":5,"message":"later","times":1}]})");
  auto query = [this]() {
    return run([]() -> runtime::Task<Result<InstallationStatus>> {
      co_return co_await client::installation_status({}, false);
    });
  };
  auto refused = query();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "installation inspection rejected: not allowed (7)");
  auto empty = query();
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message(), "service omitted installation status");
  auto answered = query();
  ASSERT_TRUE(answered.ok()) << answered.error().chain();
  EXPECT_EQ(answered->protocol, ProtocolInfo::current());

  auto version =
      run([]() -> runtime::Task<Result<Response<ProtocolInfo>>> { co_return co_await client::get_version(); });
  ASSERT_TRUE(version.ok());
  // Unlike the installation query, get_version hands a nonzero code back as a reply and does not
  // turn it into an error.
  EXPECT_EQ(version->code, 5);
  EXPECT_EQ(version->message, "later");
  EXPECT_FALSE(version->data.has_value());
  auto log = request_log();
  EXPECT_NE(log[1].find(R"("X-Service-Digest":"false")"), std::string::npos);
  EXPECT_NE(log[1].find(R"("body":"[]")"), std::string::npos);
}

TEST_F(ClientTest, ServiceRefusesWrongOwnersAndProofs) {
  start_service();
  approve_standin_core();
  auto creds = credentials();
  ASSERT_TRUE(status_on(*runtime).ok());
  auto other_token = creds;
  other_token.token = std::string(64, 'b');
  auto missing_home = creds;
  missing_home.app_data_dir = (root / "nowhere").string();
  // A refusal is a reply with a code, not a failed Result, so each reply is read without a check.
  auto codes = run([&]() -> runtime::Task<std::vector<std::uint16_t>> {
    std::vector<std::uint16_t> out;
    auto wrong_token = co_await client::status(other_token, std::nullopt);
    out.push_back(wrong_token->code);
    auto not_owned = co_await client::status(missing_home, std::nullopt);
    out.push_back(not_owned->code);
    // No core was started in this test, so this proof belongs to no session.
    std::optional<OwnerSessionProof> proof = OwnerSessionProof{"x", 1};
    auto no_session = co_await client::clash_stop(creds, proof);
    out.push_back(no_session->code);
    co_return out;
  });
  // In call order: the other token, the data folder that does not exist, and the proof without a
  // session.
  EXPECT_EQ(codes, (std::vector<std::uint16_t>{1008, 1012, 1008}));
}

// With the start-up settings a refused pipe is tried again for ten seconds;
// here the pause between attempts is longer than any test waits, so only a
// request that is not repeated ends.
TEST_F(ClientTest, ARequestToAServiceWhoseProcessEndedIsNotRepeated) {
  run([]() -> runtime::Task<void> {
    co_await client::set_config({std::chrono::seconds(1), 20, std::chrono::hours(1)});
  });
  start_service();
  ASSERT_TRUE(status_on(*runtime).ok()) << "a cached client with a pooled connection";
  service_testing::kill_and_reap(service_pid);
  // The process is already reaped, so TearDown must not signal an id that may by now belong to
  // another process.
  service_pid = 0;
  // Spawned instead of awaited through run, so that the test can give up after 60 seconds; a
  // repeated request would block it for the hour-long pause.
  auto pending = runtime->handle().spawn_owned([this]() -> runtime::Task<Result<Response<ServiceStatusSnapshot>>> {
    co_return co_await client::status(credentials(), std::nullopt);
  });
  ASSERT_TRUE(runtime::testing::holds_within(std::chrono::seconds(60), [&] { return pending.is_finished(); }))
      << "the request is still repeated after the service process ended";
  // The outer Result tells whether the task could be joined, the inner one whether the request
  // succeeded.
  auto failed = run(
      [&]() -> runtime::Task<Result<Result<Response<ServiceStatusSnapshot>>>> { co_return co_await pending.join(); });
  ASSERT_TRUE(failed.ok()) << failed.error().chain();
  EXPECT_FALSE(failed->ok());

  auto probe = run([]() -> runtime::Task<Result<std::shared_ptr<client::ServiceClient>>> {
    co_return co_await client::acquire_client();
  });
  ASSERT_FALSE(probe.ok()) << "a new client's probe is not repeated either";
  // rfind with position 0 tests for a prefix; the text after it is left unchecked.
  EXPECT_EQ(probe.error().message().rfind("Failed to connect to IPC server: failed to connect to pipe", 0), 0u)
      << probe.error().chain();
}

}  // namespace
}  // namespace tarnwell_service_ipc

namespace tarnwell_service_ipc {
namespace {

TEST_F(ClientTest, ServiceRestartsACrashedCoreAndStagesIntoTheRunningOne) {
  start_service();
  approve_standin_core();
  const std::string token(64, 'd');
  StartClashRequest start{RuntimeBundle{"mixed-port: 0\n", {}, {}, "/opt/cores/kestrin-mihomo"}, token, std::nullopt};
  auto started = run([&]() -> runtime::Task<Result<Response<StartClashResult>>> {
    co_return co_await client::clash_start(credentials(), std::nullopt, start);
  });
  ASSERT_TRUE(started.ok() && started->code == 0) << (started.ok() ? started->message : started.error().chain());
  // The proof pairs the token sent with the start request and the generation the service gave in
  // reply; staging below needs both.
  std::optional<OwnerSessionProof> proof = OwnerSessionProof{token, started->data->session.generation};
  auto first = status_on(*runtime);
  ASSERT_TRUE(first.ok() && first->data && first->data->core_pid);
  EXPECT_TRUE(first->data->is_active);
  EXPECT_EQ(first->data->active_generation, started->data->session.generation);
  ASSERT_TRUE(platform::testing::kill_process(*first->data->core_pid));

  std::optional<ServiceStatusSnapshot> after;
  // Up to 100 polls 50 ms apart, about five seconds. It waits for the restart count and a process
  // id together, since a restart may be counted before the new core is reported. A failed poll
  // keeps the last snapshot.
  for (int i = 0; i < 100 && !(after && after->restart_count == 1 && after->core_pid); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto polled = status_on(*runtime);
    if (polled.ok() && polled->data) after = polled->data;
  }
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->restart_count, 1u);
  EXPECT_NE(after->core_pid, first->data->core_pid);
#ifdef _WIN32
  // A killed process leaves an exit code on Windows and a signal elsewhere, so the expected reason
  // differs.
  EXPECT_EQ(after->last_core_exit_reason,
            "core exited with code " + std::to_string(platform::testing::kKilledExitCode));
#else
  EXPECT_EQ(after->last_core_exit_reason, "core ended by signal " + std::to_string(platform::testing::kKillSignal));
#endif

  // Same core path with a changed configuration, which can be staged into the running core; the
  // bundle after it names another core path and so requires a restart.
  RuntimeBundle same_core{"mixed-port: 0\nmode: rule\n", {}, {}, "/opt/cores/kestrin-mihomo"};
  RuntimeBundle other_core{"mixed-port: 0\n", {}, {}, "/opt/cores/kestrin-mihomo-alpha"};
  auto outcomes = run([&]() -> runtime::Task<std::vector<StageRuntimeOutcome::Kind>> {
    std::vector<StageRuntimeOutcome::Kind> kinds;
    auto staged = co_await client::clash_stage_runtime(credentials(), proof, same_core);
    kinds.push_back(staged->data->kind);
    auto refused = co_await client::clash_stage_runtime(credentials(), proof, other_core);
    kinds.push_back(refused->data->kind);
    co_return kinds;
  });
  EXPECT_EQ(outcomes, (std::vector<StageRuntimeOutcome::Kind>{StageRuntimeOutcome::Kind::Staged,
                                                              StageRuntimeOutcome::Kind::RestartRequired}));
}

}  // namespace
}  // namespace tarnwell_service_ipc
