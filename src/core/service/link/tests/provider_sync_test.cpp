#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/service/link/provider_sync.hpp"
#include "core/service/link/tests/service_link_fixture.hpp"
#include "core/service/owner_session.hpp"
#include "error/testing/result_assertions.hpp"
#include "utils/dirs.hpp"
#include "utils/network/testing/subscription_server.hpp"

namespace service {
namespace {

namespace fs = std::filesystem;
using link_testing::ServiceLinkTest;

constexpr const char* kRules = "payload:\n  - DOMAIN,example.com\n";

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ProviderSyncTest : public ServiceLinkTest {
 protected:
  void start_with_provider() {
    origin.route("/rules.yaml", network::testing::respond(kRules));
    start_service();
    make_manager();
    set_runtime(
        fmt::format("mode: rule\nlog-level: info\nproxies: []\nrule-providers:\n  remote:\n    type: http\n"
                    "    behavior: classical\n    url: {}\n    path: ./remote.yaml\n    interval: 86400\n"
                    "rules:\n  - RULE-SET,remote,DIRECT\n  - MATCH,DIRECT\n",
                    origin.url("/rules.yaml")));
    QN_ASSERT_OK(start());
    auto answers = [this] {
      return run([this]() -> runtime::Task<bool> { co_return (co_await manager->mihomo()->get_version()).ok(); });
    };
    ASSERT_TRUE(eventually(answers));
    data_dir = *dirs::app_home_dir();
    auto listed = run([this]() -> runtime::Task<Result<std::vector<RemoteProvider>>> {
      Draft<IRuntime> layer = co_await Config::runtime();
      co_return list_remote_providers(layer, data_dir);
    });
    QN_ASSERT_OK(listed);
    ASSERT_EQ(listed->size(), 1u);
    provider = listed->front();
    for (const auto& entry : fs::recursive_directory_iterator(root / "platform")) {
      if (entry.path().filename() == "config.yaml") service_copy = entry.path().parent_path() / provider.destination;
    }
    ASSERT_FALSE(service_copy.empty());
    // The service's core fetches the provider on its own after the start; a
    // copy settled before that write lands would be overwritten by it.
    ASSERT_TRUE(eventually([this] { return read(service_copy) == kRules; }));
  }
  void settle_service_copy(const std::string& text) {
    std::ofstream(service_copy, std::ios::binary | std::ios::trunc) << text;
    fs::last_write_time(service_copy, fs::file_time_type::clock::now() - std::chrono::seconds(30));
  }
  Result<ProviderSyncCounts> sync_once() {
    return run(
        []() -> runtime::Task<Result<ProviderSyncCounts>> { co_return co_await sync_runtime_providers_by_service(); });
  }
  bool temp_left() const {
    for (const auto& entry : fs::recursive_directory_iterator(data_dir)) {
      if (entry.path().extension() == ".tmp") return true;
    }
    return false;
  }
  void request(std::chrono::seconds delay) {
    run([delay]() -> runtime::Task<void> {
      request_provider_sync(delay);
      co_return;
    });
  }

  network::testing::SubscriptionServer origin;
  RemoteProvider provider;
  fs::path data_dir;
  fs::path service_copy;
};

TEST_F(ProviderSyncTest, AProviderTheServicesCoreFetchedIsVerifiedAndInstalled) {
  start_with_provider();
  EXPECT_EQ(provider.kind, "rule-providers");
  EXPECT_EQ(provider.path, "./remote.yaml");
  settle_service_copy("payload:\n  - DOMAIN,service.example\n");
  auto counts = sync_once();
  QN_ASSERT_OK(counts);
  EXPECT_EQ(counts->synced, 1u);
  EXPECT_EQ(counts->pending, 0u);
  EXPECT_EQ(read(data_dir / "remote.yaml"), "payload:\n  - DOMAIN,service.example\n");

  counts = sync_once();
  QN_ASSERT_OK(counts);
  EXPECT_EQ(counts->synced, 0u) << "an equal local copy is neither renamed nor counted";
  EXPECT_EQ(counts->pending, 0u);
  EXPECT_FALSE(temp_left());
}

TEST_F(ProviderSyncTest, WithoutTheCapabilityNothingIsRequested) {
  start_with_provider();
  auto session = stored_owner_session();
  ASSERT_TRUE(session.has_value());
  session->supports_provider_sync = false;
  store_owner_session(*session);
  std::size_t before = count_of("/clash/runtime-file");
  auto counts = sync_once();
  QN_ASSERT_OK(counts);
  EXPECT_EQ(counts->synced + counts->pending, 0u);
  EXPECT_EQ(count_of("/clash/runtime-file"), before);
}

TEST_F(ProviderSyncTest, PendingProvidersAreRetriedForAtMostFourRuns) {
  start_with_provider();
  fs::remove(service_copy);
  std::size_t before = count_of("/clash/runtime-file");
  request(std::chrono::seconds(0));
  ASSERT_TRUE(eventually([&] { return count_of("/clash/runtime-file") - before >= 4; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(count_of("/clash/runtime-file") - before, 4u) << "one absent answer per run";
  EXPECT_FALSE(fs::exists(data_dir / "remote.yaml"));
}

TEST_F(ProviderSyncTest, RequestsCloseTogetherGiveOneRun) {
  start_with_provider();
  settle_service_copy("payload:\n  - DOMAIN,service.example\n");
  std::size_t before = count_of("/clash/runtime-file");
  request(std::chrono::seconds(15));
  request(std::chrono::seconds(1));
  request(std::chrono::seconds(15));
  ASSERT_TRUE(eventually([this] { return fs::exists(data_dir / "remote.yaml"); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // One chunk, the request at its end and the verification.
  EXPECT_EQ(count_of("/clash/runtime-file") - before, 3u);
}

TEST(Rfc3339Test, TimesReadAsNanosecondsSince1970) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> nanos;
  };
  for (const Case& c : std::vector<Case>{{"1970-01-01T00:00:01Z", 1'000'000'000},
                                         {"2024-05-06T07:08:09.5+02:00", 1714972089'500'000'000},
                                         {"2024-05-06T05:08:09.123456789123Z", 1714972089'123'456'789},
                                         {"1969-12-31T23:59:59Z", std::nullopt},
                                         {"", std::nullopt},
                                         {"2024-02-30T00:00:00Z", std::nullopt},
                                         {"2024-05-06 05:08:09", std::nullopt}}) {
    EXPECT_EQ(rfc3339_nanos(c.text), c.nanos) << c.text;
  }
}

}  // namespace
}  // namespace service
