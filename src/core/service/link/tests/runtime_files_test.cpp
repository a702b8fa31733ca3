#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/service/link/runtime_files.hpp"
#include "core/service/link/tests/service_link_fixture.hpp"
#include "core/service/owner_session.hpp"
#include "error/testing/result_assertions.hpp"
#include "utils/dirs.hpp"

namespace service {
namespace {

namespace fs = std::filesystem;
using link_testing::kRuntimeConfig;
using link_testing::ServiceLinkTest;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path& path, const std::string& text, std::chrono::seconds age) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

std::uint64_t mtime_ns(const fs::path& path) {
  auto since = std::chrono::file_clock::to_sys(fs::last_write_time(path)).time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

class RuntimeFilesTest : public ServiceLinkTest {
 protected:
  void start_core_with(const std::string& faults) {
    start_service(faults);
    make_manager();
    set_runtime(kRuntimeConfig);
    QN_ASSERT_OK(start());
    for (const auto& entry : fs::recursive_directory_iterator(root / "platform")) {
      if (entry.path().filename() == "config.yaml") service_runtime = entry.path().parent_path();
    }
    ASSERT_FALSE(service_runtime.empty());
    data_dir = *dirs::app_home_dir();
  }
  void sync() {
    run([]() -> runtime::Task<void> { co_await sync_geo_databases(); });
  }
  bool temp_left() const {
    for (const auto& entry : fs::directory_iterator(data_dir)) {
      if (entry.path().extension() == ".tmp") return true;
    }
    return false;
  }
  fs::path service_runtime;
  fs::path data_dir;
};

TEST_F(RuntimeFilesTest, ANewerGeoDatabaseIsCopiedInChunksWithTheServicesTime) {
  start_core_with(R"({"chunk_size":4})");
  write(service_runtime / "Country.mmdb", "new country db", std::chrono::seconds(10));
  write(service_runtime / "ASN.mmdb", "asn", std::chrono::seconds(10));
  write(data_dir / "Country.mmdb", "old", std::chrono::hours(1));
  std::size_t before = count_of("/clash/runtime-file");
  sync();
  EXPECT_EQ(read(data_dir / "Country.mmdb"), "new country db");
  EXPECT_EQ(mtime_ns(data_dir / "Country.mmdb"), mtime_ns(service_runtime / "Country.mmdb"));
  EXPECT_FALSE(fs::exists(data_dir / "ASN.mmdb")) << "only databases the data directory holds";
  // The state, four chunks of 4 bytes and the request at the end.
  EXPECT_EQ(count_of("/clash/runtime-file") - before, 6u);
  EXPECT_FALSE(temp_left());

  before = count_of("/clash/runtime-file");
  sync();
  EXPECT_EQ(count_of("/clash/runtime-file") - before, 1u) << "an equal time costs one request";
}

TEST_F(RuntimeFilesTest, AYoungServiceCopyInstallsNothing) {
  start_core_with("");
  write(service_runtime / "geoip.dat", "still being written", std::chrono::seconds(0));
  write(data_dir / "geoip.dat", "old", std::chrono::hours(1));
  sync();
  EXPECT_EQ(read(data_dir / "geoip.dat"), "old");
  EXPECT_FALSE(temp_left());
}

TEST_F(RuntimeFilesTest, ALengthChangingDuringTheCopyInstallsNothing) {
  auto mtime = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   (std::chrono::system_clock::now() - std::chrono::minutes(1)).time_since_epoch())
                   .count();
  auto chunk = [mtime](const std::string& hex, int len) {
    return fmt::format(R"({{"path":"/clash/runtime-file","code":0,"data":{{"outcome":"chunk","hex":"{}","len":{},)"
                       R"("mtime_ns":{}}},"times":1}})",
                       hex, len, mtime);
  };
  start_core_with(fmt::format(R"({{"routes":[{},{},{}]}})", chunk("", 6), chunk("616263", 6), chunk("646566", 7)));
  write(data_dir / "Country.mmdb", "old", std::chrono::hours(1));
  sync();
  EXPECT_EQ(read(data_dir / "Country.mmdb"), "old");
  EXPECT_FALSE(temp_left());
}

TEST_F(RuntimeFilesTest, InvalidHexIsLoggedAndTheNextDatabaseStillSyncs) {
  start_core_with(R"({"routes":[{"path":"/clash/runtime-file","code":0,)"
                  R"("data":{"outcome":"chunk","hex":"abc","len":3,"mtime_ns":1000},"times":2}]})");
  write(data_dir / "Country.mmdb", "old", std::chrono::hours(24 * 365 * 60));
  write(service_runtime / "ASN.mmdb", "new asn", std::chrono::seconds(10));
  write(data_dir / "ASN.mmdb", "old", std::chrono::hours(1));
  sync();
  EXPECT_EQ(read(data_dir / "Country.mmdb"), "old");
  EXPECT_EQ(read(data_dir / "ASN.mmdb"), "new asn");
  EXPECT_FALSE(temp_left());
}

TEST_F(RuntimeFilesTest, NoSessionOrNoCapabilityRequestsNothing) {
  start_core_with("");
  write(service_runtime / "Country.mmdb", "new", std::chrono::seconds(10));
  write(data_dir / "Country.mmdb", "old", std::chrono::hours(1));
  auto session = stored_owner_session();
  ASSERT_TRUE(session.has_value());
  session->supports_runtime_file = false;
  store_owner_session(*session);
  std::size_t before = count_of("/clash/runtime-file");
  sync();
  clear_owner_session();
  sync();
  EXPECT_EQ(count_of("/clash/runtime-file"), before);
  EXPECT_EQ(read(data_dir / "Country.mmdb"), "old");
}

TEST(SyncTargetTest, TargetsResolveBelowTheDataDirectory) {
  fs::path home = fs::temp_directory_path() / "sync-target-test";
  fs::create_directories(home / "providers");
  fs::create_directories(fs::temp_directory_path() / "sync-target-outside");
  std::error_code ec;
  fs::remove(home / "escape", ec);
  fs::create_directory_symlink(fs::temp_directory_path() / "sync-target-outside", home / "escape");
  struct Case {
    fs::path relative;
    bool accepted;
  };
  for (const Case& c : std::vector<Case>{{"providers/rules.yaml", true},
                                         {"cache.yaml", true},
                                         {"/etc/passwd", false},
                                         {"../outside.yaml", false},
                                         {"providers/../../outside.yaml", false},
                                         {"escape/rules.yaml", false},
                                         {"", false}}) {
    auto target = resolve_sync_target(home, c.relative);
    EXPECT_EQ(target.ok(), c.accepted) << c.relative;
    if (target.ok()) {
      EXPECT_EQ(*target, home / c.relative);
    }
  }
  fs::remove_all(home);
}

}  // namespace
}  // namespace service
