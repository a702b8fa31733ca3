// create_profile through the dispatcher. The holder's profile list loads
// once per process, so this suite has a binary of its own and its steps
// build on each other.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cmd/registration.hpp"
#include "config/profiles/profile_records.hpp"
#include "ipc/tests/recording_resolver.hpp"
#include "runtime/runtime.hpp"
#include "utils/network/testing/subscription_server.hpp"
#include "utils/testing/temp_home.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;
using ipc_testing::Delivery;
using ipc_testing::RecordingResolver;
using ipc_testing::rejected;
using ipc_testing::resolved;

constexpr std::string_view kLocalTemplate =
    "# Profile Template for Tarnwell\n\nproxies: []\n\nproxy-groups: []\n\nrules: []\n";

class CreateProfileTest : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    fs::create_directories(home / "profiles");
    rt.emplace(runtime::Runtime::build().value());
    dispatcher.emplace(rt->handle());
    ASSERT_TRUE(register_commands(*dispatcher).ok());
  }
  void TearDown() override {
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
  IProfiles saved_list() {
    return rt->handle().block_on([]() -> runtime::Task<IProfiles> { co_return co_await IProfiles::load(); });
  }

  std::optional<runtime::Runtime> rt;
  std::optional<ipc::Dispatcher> dispatcher;
};

TEST_F(CreateProfileTest, LocalAndRemoteProfilesAreAddedAndSaved) {
  const struct {
    std::string item;
    std::string detail;
  } refused[] = {
      {R"({})", "type should not be null"},
      {R"({"type":"Local"})", R"(invalid profile item type \"Local\")"},
      {R"({"type":"REMOTE","url":"http://127.0.0.1:1/"})", R"(invalid profile item type \"REMOTE\")"},
      {R"({"type":"remote"})", "url should not be null"},
      {R"({"type":"remote","url":"http://127.0.0.1:1/sub"})", "failed to fetch remote profile"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(invoke("create_profile", R"({"item":)" + c.item + "}"),
              rejected(R"({"code":"PROFILE_CREATE_FAILED","detail":")" + c.detail + R"("})"))
        << c.item;
  }
  EXPECT_FALSE(fs::exists(home / "profiles.yaml"));

  // A local profile without text gets the template; a given URL and user
  // agent are not kept.
  EXPECT_EQ(invoke("create_profile",
                   R"({"item":{"type":"local","url":"http://example.com/","option":{"user_agent":"probe/1"}}})"),
            resolved("null"));
  IProfiles saved = saved_list();
  ASSERT_TRUE(saved.items);
  ASSERT_EQ(saved.items->size(), 6u);
  const PrfItem local = saved.items->back();
  EXPECT_EQ(local.itype, TriStr("local"));
  EXPECT_EQ(local.name, TriStr("Local File"));
  EXPECT_EQ(local.desc, TriStr(""));
  EXPECT_FALSE(local.url);
  ASSERT_TRUE(local.option);
  EXPECT_FALSE(local.option->user_agent);
  EXPECT_FALSE(local.option->allow_auto_update);
  EXPECT_EQ(saved.current, local.uid);
  EXPECT_EQ(read_file(home / "profiles" / local.file->str()), kLocalTemplate);

  // A remote profile stores the downloaded document, not the given text,
  // and does not take over as current.
  network::testing::SubscriptionServer server;
  server.route("/", network::testing::respond("proxies: []\n"));
  EXPECT_EQ(invoke("create_profile",
                   R"({"item":{"type":"remote","name":"Mine","url":")" + server.url("/") + R"("},"fileData":"typed"})"),
            resolved("null"));
  saved = saved_list();
  ASSERT_EQ(saved.items->size(), 12u);
  const PrfItem& remote = saved.items->back();
  EXPECT_EQ(remote.itype, TriStr("remote"));
  EXPECT_EQ(remote.name, TriStr("Mine"));
  EXPECT_FALSE(remote.desc);
  EXPECT_EQ(remote.option->allow_auto_update, true);
  EXPECT_EQ(read_file(home / "profiles" / remote.file->str()), "proxies: []\n");
  EXPECT_EQ(saved.current, local.uid);

  // A local profile with empty text gets an empty file.
  EXPECT_EQ(invoke("create_profile", R"({"item":{"type":"local","name":"Blank"},"fileData":""})"), resolved("null"));
  saved = saved_list();
  EXPECT_EQ(read_file(home / "profiles" / saved.items->back().file->str()), "");

  const Delivery list = invoke("get_profiles", "{}");
  EXPECT_EQ(list.kind, Delivery::Kind::Resolve);
  EXPECT_EQ(list.json.rfind(R"({"current":")" + local.uid->str() + R"(","items":[)", 0), 0u) << list.json;
}

}  // namespace
}  // namespace cmd
