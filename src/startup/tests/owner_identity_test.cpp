#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "error/testing/result_assertions.hpp"
#include "platform/identity.hpp"
#include "platform/system_error.hpp"
#include "startup/owner_identity.hpp"
#include "startup/tests/startup_fixture.hpp"

namespace owner_identity {
namespace {
namespace fs = std::filesystem;

// An account that is not the test's (the tests run as root here).
constexpr uid_t kOtherUid = 65534;

class OwnerIdentityTest : public startup::testing::StartupTest {
 protected:
  static struct stat stat_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
  }
  static void give_away(const fs::path& path) { ASSERT_EQ(::lchown(path.c_str(), kOtherUid, kOtherUid), 0); }
  std::string sid() { return *platform::process_user_sid(); }
};

TEST_F(OwnerIdentityTest, UserLockIsCreatedPrivateAndTightened) {
  fs::create_directories(home);
  fs::path lock = home / kInstanceLockFile;
  QN_ASSERT_OK(open_user_lock(lock));
  EXPECT_EQ(stat_of(lock).st_mode & 0777, 0600u);
  ::chmod(lock.c_str(), 0644);
  QN_ASSERT_OK(open_user_lock(lock));
  EXPECT_EQ(stat_of(lock).st_mode & 0777, 0600u);
}

TEST_F(OwnerIdentityTest, UserLockRefusesLinksAndOtherOwners) {
  fs::create_directories(home);
  fs::path lock = home / kInstanceLockFile;
  write_file(home / "target", "");
  fs::create_symlink(home / "target", lock);
  EXPECT_EQ(open_user_lock(lock).error().message(), "current-user lock is not an ordinary, single-link file");
  fs::remove(lock);
  fs::create_hard_link(home / "target", lock);
  EXPECT_EQ(open_user_lock(lock).error().message(), "current-user lock is not an ordinary, single-link file");
  fs::remove(home / "target");
  give_away(lock);
  EXPECT_EQ(open_user_lock(lock).error().message(), "current-user lock belongs to a different Windows user");
}

TEST_F(OwnerIdentityTest, LockIsExclusiveAcrossHandles) {
  fs::create_directories(home);
  auto first = open_user_lock(home / kInstanceLockFile);
  auto second = open_user_lock(home / kInstanceLockFile);
  ASSERT_TRUE(first.ok() && second.ok());
  QN_ASSERT_OK(first->try_lock());
  Status held = second->try_lock();
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(platform::system_error_code(held.error()), platform::kErrorLockViolation);
  first->close();
  QN_EXPECT_OK(second->try_lock());
}

TEST_F(OwnerIdentityTest, OwnedFilesAreTheUsersPrivateOrdinaryFiles) {
  fs::create_directories(home);
  fs::path file = home / "private";
  QN_ASSERT_OK(create_owned_file(file));
  EXPECT_EQ(stat_of(file).st_mode & 0777, 0600u);
  EXPECT_FALSE(create_owned_file(file).ok());
  QN_EXPECT_OK(open_owned_file(file));
  fs::create_symlink(file, home / "link");
  EXPECT_EQ(open_owned_file(home / "link").error().message(), "current-user file is not an ordinary file");
  give_away(file);
  EXPECT_EQ(open_owned_file(file).error().message(), "current-user file owner or DACL is invalid");
  EXPECT_EQ(open_owned_file(home / "missing").error().message(), "failed to open private current-user file");
}

TEST_F(OwnerIdentityTest, RepairCreatesTheRootAndDropsOnlyForeignStateFiles) {
  QN_ASSERT_OK(repair_data_root_owner(home));
  EXPECT_TRUE(fs::is_directory(home));
  write_file(home / kOwnerTokenFile, std::string(32, 'x'));
  write_file(home / kInstanceRecordFile, "{}");
  write_file(home / kInstanceLockFile, "");
  give_away(home / kOwnerTokenFile);
  give_away(home / kInstanceLockFile);
  QN_ASSERT_OK(repair_data_root_owner(home));
  EXPECT_FALSE(fs::exists(home / kOwnerTokenFile));
  EXPECT_FALSE(fs::exists(home / kInstanceLockFile));
  EXPECT_EQ(read_file(home / kInstanceRecordFile), "{}");
}

TEST_F(OwnerIdentityTest, RepairTakesOverAForeignRoot) {
  fs::create_directories(home);
  write_file(home / "config.yaml", "a: 1\n");
  give_away(home);
  QN_ASSERT_OK(repair_data_root_owner(home));
  EXPECT_EQ(stat_of(home).st_uid, ::geteuid());
  EXPECT_EQ(read_file(home / "config.yaml"), "a: 1\n");
}

TEST_F(OwnerIdentityTest, RepairWorksOnTheCanonicalRoot) {
  fs::create_directories(root / "elsewhere");
  fs::create_directories(home.parent_path());
  fs::create_symlink(root / "elsewhere", home);
  // The canonical root is the link's target, an ordinary folder of the user.
  QN_EXPECT_OK(repair_data_root_owner(home));
  write_file(home / kInstanceRecordFile, "{}");
  EXPECT_TRUE(fs::exists(root / "elsewhere" / kInstanceRecordFile));
}

TEST_F(OwnerIdentityTest, RebuildKeepsTheContentsButNotTheStateFiles) {
  write_file(home / "profiles" / "a.yaml", "x\n");
  write_file(home / "kestrin.yaml", "y\n");
  write_file(home / kOwnerTokenFile, std::string(32, 'x'));
  write_file(home / kInstanceRecordFile, "{}");
  QN_ASSERT_OK(rebuild_data_root(home, sid()));
  EXPECT_EQ(read_file(home / "profiles" / "a.yaml"), "x\n");
  EXPECT_EQ(read_file(home / "kestrin.yaml"), "y\n");
  EXPECT_FALSE(fs::exists(home / kOwnerTokenFile));
  EXPECT_FALSE(fs::exists(home / kInstanceRecordFile));
  std::vector<std::string> siblings;
  for (const auto& entry : fs::directory_iterator(home.parent_path())) siblings.push_back(entry.path().filename());
  EXPECT_EQ(siblings, std::vector<std::string>{"app.quenor.desktop"});
}

}  // namespace
}  // namespace owner_identity
