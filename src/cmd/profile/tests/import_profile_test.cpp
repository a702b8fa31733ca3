// import_profile through the dispatcher against a loopback subscription
// server, with the stand-in core running beside it. The holder's profile
// list loads once per process, so this suite has a binary of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "cmd/registration.hpp"
#include "config/profiles/profile_records.hpp"
#include "core/notify/handle.hpp"
#include "feat/proxy_view/testing/standin_core.hpp"
#include "ipc/tests/recording_resolver.hpp"
#include "logging/testing/app_log.hpp"
#include "runtime/runtime.hpp"
#include "utils/network/testing/subscription_server.hpp"
#include "utils/testing/temp_home.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;
using ipc_testing::Delivery;
using ipc_testing::RecordingResolver;
using network::testing::respond;

constexpr const char* kCoreConfig = R"(mixed-port: 0
proxies:
- {name: one, type: http, server: 127.0.0.1, port: 1}
proxy-groups:
- {name: Pick, type: select, proxies: [one]}
)";

class ImportProfileTest : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    fs::create_directories(home / "profiles");
    rt.emplace(runtime::Runtime::build().value());
    dispatcher.emplace(rt->handle());
    ASSERT_TRUE(register_commands(*dispatcher).ok());
    handle::Handle::global().set_event_sink([this](const handle::KestrinEventPayloads& event) {
      std::lock_guard guard(lock);
      events.push_back(std::string(handle::event_name(event)) + " " + handle::event_payload_json(event));
    });
  }
  void TearDown() override {
    handle::Handle::global().set_event_sink({});
    handle::Handle::global().set_mihomo(nullptr);
    dispatcher.reset();
    rt->shutdown();
    rt.reset();
    TempHomeTest::TearDown();
  }

  Delivery invoke(const std::string& command, const std::string& args) {
    auto resolver = std::make_shared<RecordingResolver>();
    EXPECT_TRUE(dispatcher->dispatch(ipc_testing::call(command, args, resolver)));
    return resolver->wait_reply().value_or(Delivery{});
  }
  std::vector<std::string> profile_files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(home / "profiles"))
      names.push_back(entry.path().filename().string());
    return names;
  }
  IProfiles saved_list() {
    return rt->handle().block_on([]() -> runtime::Task<IProfiles> { co_return co_await IProfiles::load(); });
  }
  std::vector<std::string> recorded_events() {
    std::lock_guard guard(lock);
    return events;
  }

  std::optional<runtime::Runtime> rt;
  std::optional<ipc::Dispatcher> dispatcher;
  std::mutex lock;
  std::vector<std::string> events;
};

TEST_F(ImportProfileTest, ASubscriptionBecomesTheFirstProfileAndTheCoreIsLeftAlone) {
  proxy_view_testing::StandInCore core(kCoreConfig);
  handle::Handle::global().set_mihomo(core.client());
  network::testing::SubscriptionServer server;
  server.route("/", respond("proxies: []\n", 200,
                            {{"subscription-userinfo", "upload=1; download=2; total=3; expire=4"},
                             {"profile-update-interval", "2"}}));

  // A 404 and a URL that is not http(s) add nothing.
  logging::testing::AppLog log;
  const std::string missing = server.url("/missing");
  EXPECT_EQ(invoke("import_profile", R"({"url":")" + missing + R"("})"),
            ipc_testing::rejected(R"({"code":"PROFILE_IMPORT_FAILED","detail":"导入订阅失败: failed to fetch remote )"
                                  R"(profile with status 404 Not Found"})"));
  const Delivery ftp = invoke("import_profile", R"({"url":"ftp://user:hunter2@example.com/a-long-secret-token"})");
  EXPECT_EQ(ftp.kind, Delivery::Kind::Reject);
  EXPECT_NE(ftp.json.find("failed to parse subscription URL: the scheme must be http or https, input: "),
            std::string::npos)
      << ftp.json;
  EXPECT_EQ(ftp.json.find("hunter2"), std::string::npos) << ftp.json;
  EXPECT_EQ(ftp.json.find("a-long-secret-token"), std::string::npos) << ftp.json;
  EXPECT_EQ(profile_files(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(home / "profiles.yaml"));
  std::vector<std::string> lines;
  for (const std::string& line : log.lines()) {
    if (line.starts_with("ERROR [Cmd]")) lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "ERROR [Cmd] [导入订阅] 下载失败: failed to fetch remote profile with status 404 Not Found",
                       "ERROR [Cmd] [导入订阅] 下载失败: failed to parse subscription URL: the scheme must be http or "
                       "https, input: ftp://***@example.com/***"}));

  EXPECT_EQ(invoke("import_profile", R"({"url":")" + server.url("/") + R"(","option":null})"),
            ipc_testing::resolved("null"));

  const IProfiles saved = saved_list();
  ASSERT_TRUE(saved.items);
  ASSERT_EQ(saved.items->size(), 6u);
  const std::vector<std::pair<std::string, std::string>> kinds{{"m", "merge"},   {"s", "script"}, {"r", "rules"},
                                                               {"p", "proxies"}, {"g", "groups"}, {"R", "remote"}};
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const PrfItem& item = (*saved.items)[i];
    EXPECT_TRUE(std::regex_match(item.uid->str(), std::regex(kinds[i].first + "[0-9A-Za-z]{11}"))) << item.uid->str();
    EXPECT_EQ(item.itype, TriStr(kinds[i].second));
  }
  const PrfItem& remote = saved.items->back();
  EXPECT_EQ(remote.name, TriStr("Remote File"));
  EXPECT_EQ(remote.url, TriStr(server.url("/")));
  EXPECT_EQ(remote.extra, (PrfExtra{1, 2, 3, 4}));
  ASSERT_TRUE(remote.option);
  EXPECT_EQ(remote.option->update_interval, 120u);
  EXPECT_EQ(remote.option->allow_auto_update, true);
  EXPECT_EQ(remote.option->merge, saved.items->front().uid);
  EXPECT_EQ(saved.current, remote.uid);
  EXPECT_EQ(profile_files().size(), 6u);
  EXPECT_EQ(read_file(home / "profiles" / remote.file->str()), "proxies: []\n");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("User-Agent"), "tarnwell/v2.6.0");
  EXPECT_EQ(recorded_events(), std::vector<std::string>{"profile-changed \"" + remote.uid->str() + "\""});

  // The core still runs the configuration it started with.
  std::shared_ptr<const mihomo::Mihomo> client = core.client();
  auto proxies = rt->handle().block_on(
      [&]() -> runtime::Task<Result<mihomo::Proxies>> { co_return co_await client->get_proxies(); });
  ASSERT_TRUE(proxies.ok()) << proxies.error().chain();
  EXPECT_TRUE(proxies->proxies.contains("one"));
  EXPECT_TRUE(proxies->proxies.contains("Pick"));
}

}  // namespace
}  // namespace cmd
