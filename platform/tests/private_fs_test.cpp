/*
 * Exercises file and directory privacy against a real file system, inside the scratch directory
 * root_ of the test fixture. The tests make files through the platform calls or through plain
 * streams, then check mode bits, owner SID and error code separately. Refusals are compared by
 * system_error_code, so they pin which error a caller sees as well as the failure itself.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "platform/identity.hpp"
#include "platform/private_fs.hpp"
#include "platform/system_error.hpp"
#include "platform/tests/test_support.hpp"

namespace platform {
namespace {
namespace fs = std::filesystem;

// Uses lstat, so a symlink would report its own mode and not its target's. The mask drops the file
// type bits and keeps the permission and setuid, setgid and sticky bits, which lets callers
// compare with a plain 0600.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The umask belongs to the whole process, so it has to be put back even when a failed assertion
// returns early from the test. umask() returns the previous mask, which the destructor restores.
class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskGuard() { ::umask(old_); }

 private:
  mode_t old_;
};

class PlatformPrivateFsTest : public testing::PlatformEnvTest {};

TEST_F(PlatformPrivateFsTest, PrivateFileIsOwnerOnlyWhateverTheUmask) {
  // A mask of 0 hides nothing, while 0277 also takes the owner's write bit: 0600 & ~0277 is 0400.
  // Getting 0600 under all three means the mode cannot come from the creating call's mode argument
  // alone.
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    UmaskGuard guard(mask);
    // The mask is printed in decimal, giving token-0, token-18 and token-191. The names must
    // differ because creation refuses an existing path.
    fs::path path = root_.path() / ("token-" + std::to_string(mask));
    auto file = create_private_file(path);
    QN_ASSERT_OK(file) << file.error().chain();
    std::array<std::uint8_t, 3> bytes{'a', 'b', 'c'};
    QN_ASSERT_OK(file->write_all(bytes));
    QN_ASSERT_OK(file->sync());
    EXPECT_EQ(mode_of(path), 0600u) << "umask " << mask;
    EXPECT_EQ(read_text(path), "abc");
    EXPECT_EQ(file->owner_sid().value(), process_user_sid().value());
    EXPECT_TRUE(is_private_file(path).value());
  }
}

TEST_F(PlatformPrivateFsTest, PrivateFileRefusesAnythingAlreadyThere) {
  fs::path existing = root_.path() / "existing";
  write_text(existing, "kept");
  fs::path dangling = root_.path() / "dangling";
  // The target does not exist, so a check that follows links would take this name for free.
  // Creation has to fail on the link itself.
  fs::create_symlink(root_.path() / "target", dangling);

  for (const fs::path& path : {existing, dangling}) {
    auto file = create_private_file(path);
    ASSERT_FALSE(file.ok()) << path;
    EXPECT_EQ(file.error().os_code(), EEXIST);
    EXPECT_EQ(system_error_code(file.error()), kErrorFileExists);
  }
  EXPECT_EQ(read_text(existing), "kept");
  EXPECT_FALSE(fs::exists(root_.path() / "target")) << "a link must not be followed";
}

TEST_F(PlatformPrivateFsTest, OpenedFileReadsBackAndNamesItsOwner) {
  fs::path path = root_.path() / "data";
  write_text(path, "0123456789");
  auto file = File::open_read(path);
  QN_ASSERT_OK(file);
  // Larger than the file, so the read must report the 10 bytes it got and not the 32 it was
  // offered.
  std::array<std::uint8_t, 32> buffer{};
  EXPECT_EQ(file->read(buffer).value(), 10u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 10), "0123456789");
  EXPECT_EQ(file->owner_sid().value(), process_user_sid().value());

  auto missing = File::open_read(root_.path() / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(system_error_code(missing.error()), kErrorFileNotFound);
}

TEST_F(PlatformPrivateFsTest, IsPrivateFileNeedsAnOwnerOnlyRegularFile) {
  fs::path file = root_.path() / "file";
  write_text(file, "x");
  fs::path link = root_.path() / "link";
  fs::path dir = root_.path() / "dir";
  fs::create_directory(dir);
  ::chmod(dir.c_str(), 0700);

  struct Case {
    const char* name;
    mode_t mode;
    bool expected;
  };
  // Fewer owner bits are fine, but a single group or other bit is enough to refuse: 0640 & 077
  // leaves 040.
  for (const Case& c : {Case{"owner only", 0600, true}, Case{"owner read", 0400, true}, Case{"group read", 0640, false},
                        Case{"world read", 0604, false}, Case{"group write", 0620, false}}) {
    ::chmod(file.c_str(), c.mode);
    EXPECT_EQ(is_private_file(file).value(), c.expected) << c.name;
  }
  ::chmod(file.c_str(), 0600);
  // The file is back at 0600, so the link is refused for being a link and not for its target's
  // mode.
  fs::create_symlink(file, link);
  EXPECT_FALSE(is_private_file(link).value()) << "a link is not the file";
  // The directory has no group or other bits either, so only its type rules it out. It yields
  // false, whereas a missing path yields an error.
  EXPECT_FALSE(is_private_file(dir).value());
  EXPECT_FALSE(is_private_file(root_.path() / "missing").ok());
}

TEST_F(PlatformPrivateFsTest, OwnerCanBeHandedToAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to change owners";
  fs::path path = root_.path() / "staged";
  write_text(path, "x");
  ::chmod(path.c_str(), 0600);
  QN_ASSERT_OK(set_path_owner(path, "S-1-22-1-65534"));
  EXPECT_EQ(path_owner_sid(path).value(), "S-1-22-1-65534");
  // The mode is still 0600 here; only the owner has changed.
  EXPECT_FALSE(is_private_file(path).value()) << "private means private to the process user";
  QN_ASSERT_OK(set_path_owner(path, process_user_sid().value()));
  EXPECT_EQ(path_owner_sid(path).value(), process_user_sid().value());
}

TEST_F(PlatformPrivateFsTest, OwnerChangeRefusesSidsWithoutALocalUser) {
  fs::path path = root_.path() / "file";
  write_text(path, "x");
  // In turn: another authority, no user number, a trailing letter, and a number beyond 32 bits
  // (the largest is 4294967295).
  for (const char* sid : {"S-1-5-18", "S-1-22-1-", "S-1-22-1-12x", "S-1-22-1-99999999999", ""}) {
    auto status = set_path_owner(path, sid);
    ASSERT_FALSE(status.ok()) << sid;
    EXPECT_EQ(system_error_code(status.error()), kErrorInvalidSid) << sid;
  }
}

TEST_F(PlatformPrivateFsTest, PrivateDirectoryIsCreatedOrTightened) {
  // Neither a nor b exists yet, so the call has to make the parents too.
  fs::path fresh = root_.path() / "a" / "b" / "fresh";
  QN_ASSERT_OK(ensure_private_directory(fresh));
  EXPECT_EQ(mode_of(fresh), 0700u);

  fs::path open_dir = root_.path() / "open";
  fs::create_directory(open_dir);
  ::chmod(open_dir.c_str(), 0777);
  QN_ASSERT_OK(ensure_private_directory(open_dir));
  EXPECT_EQ(mode_of(open_dir), 0700u);

  fs::path file = root_.path() / "plain-file";
  write_text(file, "x");
  auto status = ensure_private_directory(file);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(system_error_code(status.error()), kErrorAccessDenied);
}

TEST_F(PlatformPrivateFsTest, ANewPrivateDirectoryIsMadeOnceAndNeedsItsParent) {
  fs::path fresh = root_.path() / "fresh";
  write_text(root_.path() / "plain-file", "x");
  // Order matters: the first call makes the directory and the second finds it. The plain file also
  // gives success with false, so false only says that nothing was made, not that a directory is
  // there.
  const std::pair<fs::path, bool> cases[] = {{fresh, true}, {fresh, false}, {root_.path() / "plain-file", false}};
  for (const auto& [path, made] : cases) {
    auto created = create_private_directory(path);
    QN_ASSERT_OK(created);
    EXPECT_EQ(*created, made) << path;
  }
  EXPECT_EQ(mode_of(fresh), 0700u);
  // Unlike ensure_private_directory, this call does not make missing parents.
  auto orphan = create_private_directory(root_.path() / "missing" / "child");
  ASSERT_FALSE(orphan.ok());
  EXPECT_EQ(system_error_code(orphan.error()), kErrorFileNotFound);
}

}  // namespace
}  // namespace platform
