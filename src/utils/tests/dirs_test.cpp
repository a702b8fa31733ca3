#include "utils/dirs.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <set>
#include <thread>

#include "error/testing/result_assertions.hpp"
#include "utils/testing/temp_home.hpp"

namespace {

namespace fs = std::filesystem;

using DirsTest = TempHomeTest;

// The folder is there and, where files have mode bits, the user's alone
// (Windows keeps it private through its security descriptor).
void expect_private_folder(const fs::path& dir) {
  EXPECT_TRUE(fs::is_directory(dir)) << dir;
#ifndef _WIN32
  EXPECT_EQ(fs::status(dir).permissions(), fs::perms(0700)) << dir;
#endif
}

TEST_F(DirsTest, DataFilesLiveInTheHome) {
  struct Case {
    Result<fs::path> (*operation)();
    fs::path expected;
  };
  const Case cases[] = {
      {dirs::app_home_dir, ""},
      {dirs::clash_path, "config.yaml"},
      {dirs::kestrin_path, "kestrin.yaml"},
      {dirs::profiles_path, "profiles.yaml"},
      {dirs::app_profiles_dir, "profiles"},
      {dirs::icons_dir, "icons"},
      {dirs::app_logs_dir, "logs"},
      {dirs::update_interval_migration_marker, ".update-interval-migrated"},
      {dirs::app_latest_log_path, "logs/latest.log"},
  };
  for (const auto& c : cases) {
    auto path = c.operation();
    QN_ASSERT_OK(path) << path.error().chain();
    EXPECT_EQ(*path, c.expected.empty() ? home : home / c.expected);
  }
  EXPECT_FALSE(fs::exists(home)) << "resolving paths creates nothing";
}

TEST_F(DirsTest, CoreLogFoldersAreCreatedOnEveryCall) {
  auto service = dirs::service_log_dir();
  QN_ASSERT_OK(service);
  EXPECT_EQ(*service, home / "logs" / "service");
  EXPECT_TRUE(fs::is_directory(*service));
  auto sidecar = dirs::sidecar_log_dir();
  QN_ASSERT_OK(sidecar);
  EXPECT_TRUE(fs::is_directory(home / "logs" / "sidecar"));
}

TEST_F(DirsTest, UncreatableLogFolderStillGivesItsPath) {
  write_file(home / "logs", "a file where the folder should be");
  auto service = dirs::service_log_dir();
  QN_ASSERT_OK(service);
  EXPECT_EQ(*service, home / "logs" / "service");
}

TEST_F(DirsTest, UncreatableBackupFolderIsAnError) {
  auto made = dirs::local_backup_dir();
  QN_ASSERT_OK(made);
  EXPECT_TRUE(fs::is_directory(home / "quenor-backup"));
  fs::remove_all(home);
  write_file(home, "not a folder");
  EXPECT_FALSE(dirs::local_backup_dir().ok());
}

TEST_F(DirsTest, FoldersTheClientCreatesAreTheUsersAlone) {
  struct Case {
    Result<fs::path> (*operation)();
    std::vector<fs::path> created;  // below the roaming folder
  };
  const Case cases[] = {
      {dirs::service_log_dir, {"app.quenor.desktop", "app.quenor.desktop/logs", "app.quenor.desktop/logs/service"}},
      {dirs::sidecar_log_dir, {"app.quenor.desktop", "app.quenor.desktop/logs", "app.quenor.desktop/logs/sidecar"}},
      {dirs::local_backup_dir, {"app.quenor.desktop", "app.quenor.desktop/quenor-backup"}},
  };
#ifndef _WIN32
  // A permissive umask must not open them to others either.
  mode_t previous = ::umask(0);
#endif
  for (const Case& c : cases) {
    ASSERT_TRUE(c.operation().ok());
    for (const fs::path& dir : c.created) expect_private_folder(home.parent_path() / dir);
    fs::remove_all(home);
  }
  ASSERT_TRUE(dirs::create_private_dirs(root / "a" / "b" / "c").ok());
  for (const char* dir : {"a", "a/b", "a/b/c"}) expect_private_folder(root / dir);
#ifndef _WIN32
  ::umask(previous);
#endif
}

TEST_F(DirsTest, CreatingPrivateFoldersLeavesExistingOnesAsTheyAre) {
  fs::create_directories(home);
  fs::permissions(home, fs::perms(0755), fs::perm_options::replace);
  const fs::perms before = fs::status(home).permissions();
  ASSERT_TRUE(dirs::create_private_dirs(home / "profiles").ok());
  EXPECT_EQ(fs::status(home).permissions(), before);
  expect_private_folder(home / "profiles");
  write_file(home / "taken", "a file");
  Status refused = dirs::create_private_dirs(home / "taken" / "below");
  ASSERT_FALSE(refused.ok());
  // The file in the way is named.
  EXPECT_EQ(refused.error().message(), "failed to create " + (home / "taken").string());
}

TEST_F(DirsTest, PathTextRefusesInvalidUnicode) {
  auto good = dirs::path_to_str(home / "kestrin.yaml");
  QN_ASSERT_OK(good);
  EXPECT_EQ(*good, (home / "kestrin.yaml").string());
  auto bad =
      dirs::path_to_str(fs::path("/tmp/bad\xff"
                                 "name"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().chain(), "failed to get path from /tmp/bad\xEF\xBF\xBDname");
}

TEST_F(DirsTest, IconLookupMatchesStemPrefixAndExtension) {
  write_file(home / "icons" / "tray.svg", "");
  write_file(home / "icons" / "Tray-dark.PNG", "");
  auto none = dirs::find_target_icons("tray");
  QN_ASSERT_OK(none);
  EXPECT_FALSE(none->has_value());
  write_file(home / "icons" / "tray-dark.PNG", "");
  auto found = dirs::find_target_icons("tray");
  QN_ASSERT_OK(found);
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ(**found, (home / "icons" / "tray-dark.PNG").string());
}

TEST_F(DirsTest, IconLookupWithoutIconsFolderIsAnError) { EXPECT_FALSE(dirs::find_target_icons("tun").ok()); }

TEST_F(DirsTest, EncryptionKeyIsCreatedPrivateOnceAndKept) {
  auto key = dirs::get_encryption_key();
  QN_ASSERT_OK(key) << key.error().chain();
  EXPECT_EQ(key->size(), 32u);
#ifndef _WIN32
  // Windows keeps the key private through its security descriptor.
  struct stat st {};
  ASSERT_EQ(stat((home / ".encryption_key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
  auto again = dirs::get_encryption_key();
  QN_ASSERT_OK(again);
  EXPECT_EQ(*again, *key);
  EXPECT_EQ(std::distance(fs::directory_iterator(home), fs::directory_iterator()), 1)
      << "no temporary file is left behind";
}

TEST_F(DirsTest, EncryptionKeyOfAnotherLengthIsReturnedUnchanged) {
  write_file(home / ".encryption_key", "sixteen bytes!!!");
  auto key = dirs::get_encryption_key();
  QN_ASSERT_OK(key);
  EXPECT_EQ(std::string(key->begin(), key->end()), "sixteen bytes!!!");
}

TEST_F(DirsTest, EncryptionKeyThatCannotBeReadIsNotReplaced) {
  fs::create_directories(home / ".encryption_key");
  auto key = dirs::get_encryption_key();
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(key.error().message(), "Failed to read encryption key");
  EXPECT_TRUE(fs::is_directory(home / ".encryption_key"));
}

TEST_F(DirsTest, FirstKeyCreatedByManyCallersAtOnceIsOneKey) {
  std::vector<std::vector<std::uint8_t>> keys(8);
  std::vector<std::thread> threads;
  for (auto& key : keys) {
    threads.emplace_back([&key] {
      auto got = dirs::get_encryption_key();
      if (got.ok()) key = *got;
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::vector<std::uint8_t>> distinct(keys.begin(), keys.end());
  ASSERT_EQ(distinct.size(), 1u);
  EXPECT_EQ(distinct.begin()->size(), 32u);
}

}  // namespace
