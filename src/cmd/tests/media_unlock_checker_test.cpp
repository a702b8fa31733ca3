// The streaming-check commands through the dispatcher, with the stand-in
// core's mixed port in front of the services' stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "cmd/tests/command_fixture.hpp"
#include "core/notify/handle.hpp"
#include "feat/proxy_view/testing/standin_core.hpp"
#include "json/decode.hpp"
#include "media_unlock/testing/service_standins.hpp"
#include "media_unlock/types.hpp"

namespace cmd {
namespace {

using ipc_testing::Delivery;

// A front end that has gone: every channel message fails.
class DroppedChannel final : public ipc::Resolver {
 public:
  void resolve(std::string json) override { set(true, std::move(json)); }
  void reject(std::string json) override { set(false, std::move(json)); }
  // Fails each message but leaves resolve and reject working, so a test can see whether the
  // command carries on to its final answer.
  Status send(std::uint32_t, std::string) override { return Error("the channel is closed"); }
  // Blocks until the command has answered, for at most 60 seconds. On a timeout it returns false
  // with an empty text, which looks like a rejection to the caller.
  std::pair<bool, std::string> wait() {
    std::unique_lock guard(lock_);
    done_.wait_for(guard, std::chrono::seconds(60), [this] { return answered_; });
    return {ok_, json_};
  }

 private:
  // All three fields change under the lock, so a woken wait never sees answered_ set without the
  // result that belongs to it.
  void set(bool ok, std::string json) {
    std::lock_guard guard(lock_);
    ok_ = ok;
    json_ = std::move(json);
    answered_ = true;
    done_.notify_all();
  }
  std::mutex lock_;
  std::condition_variable done_;
  bool answered_ = false;
  bool ok_ = false;
  std::string json_;
};

class MediaUnlockCommandTest : public cmd_testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // The services have to exist before start_core, which builds the core's configuration from
    // them, and before their CA file is copied.
    services.emplace(home() / "services");
    start_core("[]");
    const std::filesystem::path roots = std::filesystem::path(std::getenv("QUENOR_PLATFORM_ROOT")) / "certificates";
    std::filesystem::create_directories(roots);
    // Overwriting is allowed because copy_file would otherwise throw when an earlier test has left
    // a roots.pem in the same place.
    std::filesystem::copy_file(services->ca_file(), roots / "roots.pem",
                               std::filesystem::copy_options::overwrite_existing);
    dispatcher->states().manage(std::make_shared<media_unlock::ServiceHosts>(services->hosts()));
  }

  // Replaces the running core by one with the given faults. The global handle lets go of the old
  // client first, then the old core is destroyed before the new one is built, because both use the
  // same mixed_port.
  void start_core(const std::string& faults) {
    handle::Handle::global().set_mihomo(nullptr);
    core.reset();
    core.emplace(media_unlock::testing::core_config_for(*services, mixed_port), std::map<std::string, std::string>{},
                 faults);
    handle::Handle::global().set_mihomo(core->client());
  }

  std::filesystem::path home() {
    std::filesystem::path dir = std::filesystem::path(std::getenv("QUENOR_PLATFORM_ROOT")).parent_path();
    std::filesystem::create_directories(dir / "services");
    return dir;
  }

  // Declared before core and therefore destroyed after it, so the services outlive the core that
  // forwards to them.
  std::optional<media_unlock::testing::ServiceStandin> services;
  // Picked once per test, so a core restarted with faults listens where the first one did.
  unsigned short mixed_port = standin_test::free_port();
  std::optional<proxy_view_testing::StandInCore> core;
};

TEST_F(MediaUnlockCommandTest, PendingListContactsNothing) {
  const Delivery reply = invoke("get_unlock_items");
  EXPECT_EQ(reply.kind, Delivery::Kind::Resolve);
  auto items = json::parse(reply.json);
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->as_array().size(), 13u);
  EXPECT_EQ(json::to_text(items->as_array().front()),
            R"({"name":"哔哩哔哩大陆","status":"Pending","region":null,"check_time":null})");
  EXPECT_EQ(items->as_array().back().at("name"), "TikTok");
  EXPECT_EQ(services->stats().at("requests").to_number<int>(), 0);
}

TEST_F(MediaUnlockCommandTest, OneServiceByItsExactName) {
  // The core answers its port late: the unknown name waits for it too.
  start_core(R"([{"method":"GET","path":"/configs","delay_ms":400}])");
  const auto started = std::chrono::steady_clock::now();
  const Delivery unknown = invoke("check_media_unlock_item", R"({"name":"netflix"})");
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(400));
  EXPECT_EQ(unknown, ipc_testing::rejected(R"("未知的流媒体检测项目: netflix")"));
  // The name is compared as it stands, without trimming, and the leading space shows up again in
  // the message.
  EXPECT_EQ(invoke("check_media_unlock_item", R"({"name":" Netflix"})"),
            ipc_testing::rejected(R"("未知的流媒体检测项目:  Netflix")"));
  EXPECT_EQ(services->stats().at("requests").to_number<int>(), 0);

  const Delivery known = invoke("check_media_unlock_item", R"({"name":"Netflix"})");
  ASSERT_EQ(known.kind, Delivery::Kind::Resolve) << known.json;
  auto item = json::from_text<media_unlock::UnlockItem>(known.json);
  ASSERT_TRUE(item.ok()) << known.json;
  EXPECT_EQ(item->name, "Netflix");
  EXPECT_EQ(item->status, "Yes");
  // The region is a flag followed by the country code: the two escapes are the regional indicator
  // letters J and P, which are displayed as one flag.
  EXPECT_EQ(item->region, "\U0001F1EF\U0001F1F5JP");
}

TEST_F(MediaUnlockCommandTest, AllServicesOnTheChannelAndInTheList) {
  // Each answer takes 30 ms, so checks that run side by side really overlap and the in-flight
  // maximum below says something about the limit.
  services->set_rules(R"([{"delay_ms":30}])");
  auto resolver = std::make_shared<ipc_testing::RecordingResolver>();
  ASSERT_TRUE(
      dispatcher->dispatch(ipc_testing::call("check_media_unlock", R"({"onComplete":"__CHANNEL__:7"})", resolver)));
  const auto reply = resolver->wait_reply(std::chrono::seconds(60));
  ASSERT_TRUE(reply.has_value());
  ASSERT_EQ(reply->kind, Delivery::Kind::Resolve) << reply->json;
  auto list = json::parse(reply->json);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->as_array().size(), 13u);
  std::vector<std::string> sent;
  for (const Delivery& d : resolver->deliveries()) {
    if (d.kind == Delivery::Kind::Channel) {
      EXPECT_EQ(d.channel, 7u);
      sent.push_back(d.json);
    }
  }
  std::vector<std::string> listed;
  for (const auto& item : list->as_array()) listed.push_back(json::to_text(item));
  // The channel must carry the same items as the final list, in the same order, even though
  // several checks run at once.
  EXPECT_EQ(sent, listed);
  for (const auto& item : list->as_array()) EXPECT_EQ(item.at("status"), "Yes") << json::to_text(item);
  EXPECT_LE(services->stats().at("max_services_in_flight").to_number<int>(), 4);
}

TEST_F(MediaUnlockCommandTest, DroppedChannelStillGivesTheFullList) {
  auto resolver = std::make_shared<DroppedChannel>();
  auto payload = json::parse(R"({"onComplete":"__CHANNEL__:3"})");
  // Built by hand because the resolver is not the recording one. Each send on channel 3 fails, and
  // the command must still resolve with the full list.
  ASSERT_TRUE(dispatcher->dispatch(ipc::Invocation{"check_media_unlock", *payload, resolver, nullptr}));
  auto [ok, text] = resolver->wait();
  ASSERT_TRUE(ok) << text;
  auto list = json::parse(text);
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->as_array().size(), 13u);
}

}  // namespace
}  // namespace cmd
