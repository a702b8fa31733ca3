#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <chrono>
#include <csignal>
#include <string>

#include "error/testing/result_assertions.hpp"
#include "startup/init.hpp"
#include "startup/tests/startup_fixture.hpp"

namespace init {
namespace {
namespace fs = std::filesystem;

class InitTest : public startup::testing::StartupTest {
 protected:
  Status dns() {
    return run([]() -> runtime::Task<Status> { co_return co_await init_dns_config(); });
  }
  Status snapshots(fs::path logs) {
    return run([logs]() -> runtime::Task<Status> {
      auto deleting = delete_snapshot_logs(logs);
      co_return co_await std::move(deleting);
    });
  }
  Status resources(fs::path shipped) {
    return run([this, shipped]() -> runtime::Task<Status> {
      auto copying = init_resources(shipped, home);
      co_return co_await std::move(copying);
    });
  }
  static void set_time(const fs::path& path, int minutes_ago) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(minutes_ago));
  }
};

TEST_F(InitTest, DefaultDnsConfigIsWrittenWithItsHeader) {
  fs::create_directories(home);
  QN_ASSERT_OK(dns());
  // The document itself belongs to the DNS settings and is tested there.
  std::string text = read_file(home / "dns_config.yaml");
  EXPECT_TRUE(text.starts_with("# Tarnwell DNS Config\n\ndns:\n  enable: true\n")) << text;
  EXPECT_TRUE(text.ends_with("\nhosts: {}\n")) << text;
}

TEST_F(InitTest, AnythingAtTheDnsConfigPathIsLeftAlone) {
  write_file(home / "dns_config.yaml", "not: [valid");
  QN_ASSERT_OK(dns());
  EXPECT_EQ(read_file(home / "dns_config.yaml"), "not: [valid");
  fs::remove(home / "dns_config.yaml");
  fs::create_directory(home / "dns_config.yaml");
  QN_ASSERT_OK(dns());
  EXPECT_TRUE(fs::is_directory(home / "dns_config.yaml"));
}

TEST_F(InitTest, SnapshotFoldersLoseOnlyTheirLogFiles) {
  fs::path logs = home / "logs";
  write_file(logs / "temp" / "latest_2026-01-01_10-00-00.log", "x");
  write_file(logs / "temp" / "notes.txt", "x");
  write_file(logs / "temp" / "upper.LOG", "x");
  fs::create_directories(logs / "temp" / "folder.log");
  write_file(logs / "sidecar" / "temp" / "sidecar_latest_1.log", "x");
  write_file(logs / "latest.log", "live");
  QN_ASSERT_OK(snapshots(logs));
  EXPECT_FALSE(fs::exists(logs / "temp" / "latest_2026-01-01_10-00-00.log"));
  EXPECT_TRUE(fs::exists(logs / "temp" / "notes.txt"));
  EXPECT_TRUE(fs::exists(logs / "temp" / "upper.LOG"));
  EXPECT_TRUE(fs::is_directory(logs / "temp" / "folder.log"));
  EXPECT_FALSE(fs::exists(logs / "sidecar" / "temp" / "sidecar_latest_1.log"));
  EXPECT_EQ(read_file(logs / "latest.log"), "live");
  QN_EXPECT_OK(snapshots(home / "no-logs"));
}

TEST_F(InitTest, AFileInPlaceOfASnapshotFolderEndsTheCleanUp) {
  fs::path logs = home / "logs";
  write_file(logs / "service" / "temp", "not a folder");
  write_file(logs / "sidecar" / "temp" / "kept.log", "x");
  Status failed = snapshots(logs);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "failed to read log snapshot directory " + (logs / "service" / "temp").string());
  EXPECT_TRUE(fs::exists(logs / "sidecar" / "temp" / "kept.log"));
}

TEST_F(InitTest, ResourcesAreCopiedWhenMissingOrOlder) {
  fs::path shipped = root / "app" / "resources";
  write_file(shipped / "Country.mmdb", "country v2");
  write_file(shipped / "ASN.mmdb", "asn v2");
  write_file(shipped / "geoip.dat", "geoip v2");
  write_file(home / "ASN.mmdb", "asn v1");
  write_file(home / "geoip.dat", "geoip newer");
  set_time(shipped / "ASN.mmdb", 10);
  set_time(home / "ASN.mmdb", 20);
  set_time(shipped / "geoip.dat", 20);
  set_time(home / "geoip.dat", 10);
  QN_ASSERT_OK(resources(shipped));
  EXPECT_EQ(read_file(home / "Country.mmdb"), "country v2");
  EXPECT_EQ(read_file(home / "ASN.mmdb"), "asn v2");
  EXPECT_EQ(read_file(home / "geoip.dat"), "geoip newer");
  // geosite.dat is not shipped: its copy fails, and nothing else stops.
  EXPECT_FALSE(fs::exists(home / "geosite.dat"));
  // The copy keeps the shipped time, so the next start copies nothing.
  EXPECT_EQ(fs::last_write_time(home / "ASN.mmdb"), fs::last_write_time(shipped / "ASN.mmdb"));
  write_file(home / "Country.mmdb", "edited");
  fs::last_write_time(home / "Country.mmdb", fs::last_write_time(shipped / "Country.mmdb"));
  QN_ASSERT_OK(resources(shipped));
  EXPECT_EQ(read_file(home / "Country.mmdb"), "edited");
}

// Windows has no file size limit to cut the copy short with.
#ifndef _WIN32
TEST_F(InitTest, ACopyCutShortLeavesTheOlderFileInPlace) {
  fs::path shipped = root / "app" / "resources";
  write_file(shipped / "Country.mmdb", std::string(64 * 1024, 'n'));
  write_file(home / "Country.mmdb", "country v1");
  set_time(home / "Country.mmdb", 20);
  // Writes past 4 KiB fail (EFBIG) for the length of the copy.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Status copied = resources(shipped);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  QN_ASSERT_OK(copied);
  EXPECT_EQ(read_file(home / "Country.mmdb"), "country v1");
  for (const auto& entry : fs::directory_iterator(home)) {
    EXPECT_EQ(entry.path().filename().string().find("tmp-"), std::string::npos) << entry.path();
  }
}
#endif

TEST_F(InitTest, MissingResourcesFolderIsCreated) {
  fs::create_directories(home);
  QN_ASSERT_OK(resources(root / "app" / "resources"));
  EXPECT_TRUE(fs::is_directory(root / "app" / "resources"));
}

}  // namespace
}  // namespace init
