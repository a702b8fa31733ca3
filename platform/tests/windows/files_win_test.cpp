/*
 * Exercises the Windows side of the platform layer against the running system: private files and
 * their security descriptors, file sharing and locks, moves, runs of a helper program, the TCP
 * listener table, the task scheduler and account lookup. Tests that touch the disk work inside the
 * fixture's temporary directory, while the privacy tests judge descriptors held in memory against
 * the SID of the user running the tests. Failures are mostly told apart by system error code or
 * HRESULT, which small helpers take out of a Status. Some tests skip themselves under Wine, where
 * the system's answers differ. The scheduler tests write to the machine's own root task folder, so
 * they use random names and delete what they register.
 */
#include <windows.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "platform/account.hpp"
#include "platform/captured_run.hpp"
#include "platform/coordination_file.hpp"
#include "platform/identity.hpp"
#include "platform/instance_mutex.hpp"
#include "platform/listener_socket.hpp"
#include "platform/loopback_listener.hpp"
#include "platform/move_file.hpp"
#include "platform/private_fs.hpp"
#include "platform/random.hpp"
#include "platform/system_error.hpp"
#include "platform/system_facts.hpp"
#include "platform/task_scheduler.hpp"
#include "platform/tcp_listener_table.hpp"
#include "platform/tests/test_support.hpp"
#include "platform/tests/windows/win_support.hpp"
#include "platform/timed_run.hpp"
#include "platform/user_file.hpp"
#include "platform/windows/file_security.hpp"
#include "platform/windows/sid.hpp"

namespace platform {
namespace {
using namespace std::chrono_literals;

// Success gives nullopt, which equals no error code, so a single EXPECT_EQ on the result also
// fails when the call succeeds although a refusal was expected.
std::optional<std::uint32_t> code_of(const Status& status) {
  if (status.ok()) return std::nullopt;
  return system_error_code(status.error());
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and no handle
// of this process stands in the way of the move, replace or inspection that follows. The file gets
// whatever security its folder hands down, which makes it the counterpart of a private file.
void write_text(const std::filesystem::path& path, std::string_view text) { std::ofstream(path) << text; }

class PlatformWindowsFilesTest : public ::testing::Test {
 protected:
  // Googletest builds a new fixture object for each test, and with it a new TempDir, so tests can
  // use the same short names without meeting each other's files.
  testing::TempDir dir_;
};

TEST_F(PlatformWindowsFilesTest, APrivateFileIsOwnedByTheUserAndRefusesAnythingAlreadyThere) {
  auto path = dir_.path() / "secret";
  auto file = create_private_file(path);
  QN_ASSERT_OK(file) << file.error().chain();
  const std::string text = "token";
  QN_ASSERT_OK(file->write_all({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
  QN_ASSERT_OK(file->sync());
  QN_ASSERT_OK(file->close());
  EXPECT_EQ(path_owner_sid(path).value(), process_user_sid().value());
  // Windows ignores the security attributes of a create call when the file already exists: it
  // keeps the owner and access list it has. Creation therefore has to fail here and may not fall
  // back to opening the file.
  auto again = create_private_file(path);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(system_error_code(again.error()), kErrorFileExists);

  auto reader = File::open_read(path);
  QN_ASSERT_OK(reader);
  // The buffer is larger than the five bytes written, so the count returned by the read decides
  // where the text ends: of 16 bytes only the first *n, here 5, are compared.
  std::string back(16, '\0');
  auto n = reader->read({reinterpret_cast<std::uint8_t*>(back.data()), back.size()});
  QN_ASSERT_OK(n);
  EXPECT_EQ(back.substr(0, *n), text);
  EXPECT_EQ(reader->owner_sid().value(), process_user_sid().value());
}

TEST_F(PlatformWindowsFilesTest, PrivacyIsTheProtectedThreeEntryList) {
  if (testing::running_under_wine()) {
    GTEST_SKIP() << "Wine keeps no file security descriptor: it derives an unprotected one from the mode bits";
  }
  auto path = dir_.path() / "secret";
  QN_ASSERT_OK(create_private_file(path));
  EXPECT_EQ(is_private_file(path).value(), true);
  auto open = dir_.path() / "open";
  write_text(open, "x");
  EXPECT_EQ(is_private_file(open).value(), false);
  // A directory is answered with false and not with an error, which is why value() can be called
  // on the result.
  EXPECT_EQ(is_private_file(dir_.path()).value(), false);
  // Neither level exists yet, so one call has to make both "a" and "b".
  auto folder = dir_.path() / "a" / "b";
  QN_ASSERT_OK(ensure_private_directory(folder));
  EXPECT_EQ(path_owner_sid(folder).value(), process_user_sid().value());
}

// Wine keeps no descriptor on a file, so the test of one is run on
// descriptors made from their SDDL text.
TEST(PlatformWindowsPrivacyTest, TheFirstFailingCheckOfADescriptorIsTold) {
  const std::string user = process_user_sid().value();
  // Full file access (FA) for the user, LocalSystem (SY) and the built-in administrators (BA). The
  // cases place this list after "D:P", a protected DACL, or after "D:", one that accepts inherited
  // entries.
  const std::string full = fmt::format("(A;;FA;;;{})(A;;FA;;;SY)(A;;FA;;;BA)", user);
  struct Case {
    std::string name;
    std::string sddl;
    PrivacyFault fault;
  };
  // Several cases have two faults, to pin the order of the checks. Owner and DACL come first, then
  // protection: the inherited list with Everyone (WD) is NotProtected. Next the entries are judged
  // in list order, and the first bad one decides: read-only SY before WD gives UnexpectedAce,
  // while WD before a deny entry gives OtherPrincipal. MissingPrincipal comes last and also covers
  // a wrong number of entries: the full list with SY repeated names all three principals and still
  // gets it. Rights beyond full access, as in GAFA, are accepted.
  const std::vector<Case> cases{
      {"the private descriptor", fmt::format("O:{}D:P{}", user, full), PrivacyFault::None},
      {"more rights than needed", fmt::format("O:{0}D:P(A;;GAFA;;;{0})(A;;FA;;;SY)(A;;FA;;;BA)", user),
       PrivacyFault::None},
      {"no owner", fmt::format("D:P{}", full), PrivacyFault::OwnerOrDacl},
      {"another owner", fmt::format("O:BAD:P{}", full), PrivacyFault::OwnerOrDacl},
      {"no DACL", fmt::format("O:{}", user), PrivacyFault::OwnerOrDacl},
      {"an inherited DACL", fmt::format("O:{}D:{}", user, full), PrivacyFault::NotProtected},
      {"an inherited DACL with another SID", fmt::format("O:{}D:{}(A;;FA;;;WD)", user, full),
       PrivacyFault::NotProtected},
      {"a deny entry", fmt::format("O:{}D:P(D;;FA;;;WD){}", user, full), PrivacyFault::UnexpectedAce},
      {"read access only", fmt::format("O:{0}D:P(A;;FR;;;{0})(A;;FA;;;SY)(A;;FA;;;BA)", user),
       PrivacyFault::UnexpectedAce},
      {"the unexpected entry before another SID", fmt::format("O:{}D:P(A;;FR;;;SY)(A;;FA;;;WD)", user),
       PrivacyFault::UnexpectedAce},
      {"everyone", fmt::format("O:{}D:P{}(A;;FA;;;WD)", user, full), PrivacyFault::OtherPrincipal},
      {"another SID before a deny entry", fmt::format("O:{}D:P(A;;FA;;;WD)(D;;FA;;;WD)", user),
       PrivacyFault::OtherPrincipal},
      {"no administrators", fmt::format("O:{0}D:P(A;;FA;;;{0})(A;;FA;;;SY)", user), PrivacyFault::MissingPrincipal},
      {"LocalSystem twice", fmt::format("O:{0}D:P(A;;FA;;;{0})(A;;FA;;;SY)(A;;FA;;;SY)", user),
       PrivacyFault::MissingPrincipal},
      {"an entry repeated", fmt::format("O:{}D:P{}(A;;FA;;;SY)", user, full), PrivacyFault::MissingPrincipal},
      {"an empty DACL", fmt::format("O:{}D:P", user), PrivacyFault::MissingPrincipal},
  };
  for (const auto& c : cases) {
    auto descriptor = windows_impl::descriptor_from_sddl(c.sddl);
    // A fatal assertion, because the next step uses the descriptor: a mistyped SDDL string ends
    // the test here with the name of its case.
    QN_ASSERT_OK(descriptor) << c.name;
    auto fault = windows_impl::privacy_fault(descriptor->get(), user);
    QN_ASSERT_OK(fault) << c.name;
    EXPECT_EQ(*fault, c.fault) << c.name << ": " << c.sddl;
  }
}

// What an elevated run leaves: its token makes the administrators the owner
// of what it creates without an owner, while what the client creates names
// the user as owner. A normal start takes the former back and keeps the
// latter; another account's stays refused.
TEST(PlatformWindowsPrivacyTest, AnElevatedRunsEntriesAreTheUsersOrTakenBack) {
  const std::string user = process_user_sid().value();
  const std::string full = fmt::format("(A;;FA;;;{})(A;;FA;;;SY)(A;;FA;;;BA)", user);
  struct Case {
    std::string name;
    std::string sddl;
    windows_impl::EntryOwner owner;
  };
  // The owner alone decides the answer. Administrators are recognised with the private DACL as
  // well as with the token's default one, and the private DACL does not help an entry owned by
  // LocalSystem. A descriptor without an owner is Other and not an error. The S-1-5-21 SID only
  // has to be well formed, since SDDL takes a numeric SID without looking up an account.
  const std::vector<Case> cases{
      {"the user's private entry", fmt::format("O:{}D:P{}", user, full), windows_impl::EntryOwner::User},
      {"created elevated with the private DACL", fmt::format("O:BAD:P{}", full),
       windows_impl::EntryOwner::Administrators},
      {"created elevated with the token's default DACL", "O:BAD:(A;;GA;;;BA)(A;;GA;;;SY)",
       windows_impl::EntryOwner::Administrators},
      {"LocalSystem's", fmt::format("O:SYD:P{}", full), windows_impl::EntryOwner::Other},
      {"another user's", fmt::format("O:S-1-5-21-1-2-3-1001D:P{}", full), windows_impl::EntryOwner::Other},
      {"no owner", fmt::format("D:P{}", full), windows_impl::EntryOwner::Other},
  };
  for (const auto& c : cases) {
    auto descriptor = windows_impl::descriptor_from_sddl(c.sddl);
    QN_ASSERT_OK(descriptor) << c.name;
    auto owner = windows_impl::entry_owner(descriptor->get(), user);
    QN_ASSERT_OK(owner) << c.name;
    EXPECT_EQ(*owner, c.owner) << c.name << ": " << c.sddl;
  }
  // What the client creates in an elevated run passes the private-file test
  // of the normal run that follows.
  auto created = windows_impl::private_file_descriptor();
  QN_ASSERT_OK(created);
  // The descriptor is judged as built, without writing a file, so this holds under Wine too.
  EXPECT_EQ(windows_impl::entry_owner(created->get(), user).value(), windows_impl::EntryOwner::User);
  EXPECT_EQ(windows_impl::privacy_fault(created->get(), user).value(), PrivacyFault::None);
}

// SDDL makes no malformed SID: one entry's SID is spoiled in place.
TEST(PlatformWindowsPrivacyTest, AnInvalidSidInAnEntryIsTold) {
  const std::string user = process_user_sid().value();
  auto descriptor =
      windows_impl::descriptor_from_sddl(fmt::format("O:{0}D:P(A;;FA;;;{0})(A;;FA;;;WD)(A;;FA;;;BA)", user));
  QN_ASSERT_OK(descriptor);
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor->get(), &present, &dacl, &defaulted));
  void* ace = nullptr;
  // Entries are counted from zero, so this is the second one, for Everyone (WD). GetAce returns a
  // pointer into the DACL itself, so the change made through it below alters the descriptor that
  // is then judged.
  ASSERT_TRUE(::GetAce(dacl, 1, &ace));
  // SidStart is the first DWORD of a SID stored inline at the end of the entry, so its address is
  // the address of the whole SID.
  auto* sid = reinterpret_cast<SID*>(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart);
  // Windows SIDs have revision 1, so 0 makes this one malformed. The sizes of the SID and of the
  // entry stay as they were, and the list can still be walked to its end.
  sid->Revision = 0;
  // With an intact SID this entry would be OtherPrincipal, as Everyone is in the table of cases
  // above. InvalidSid shows that a SID is checked for validity before it is compared with the
  // expected ones.
  EXPECT_EQ(windows_impl::privacy_fault(descriptor->get(), user).value(), PrivacyFault::InvalidSid);
}

// A lock opened without delete sharing cannot be deleted or moved while it
// is held, so no other file can take its name; the other files can.
TEST_F(PlatformWindowsFilesTest, AFileHeldWithoutDeleteSharingCanBeNeitherDeletedNorMoved) {
  // The sharing mode the lock file is held with, and whether another caller can then move and
  // delete it.
  struct Case {
    Sharing sharing;
    bool removable;
  };
  for (const Case c : {Case{Sharing::ReadWrite, false}, Case{Sharing::ReadWriteDelete, true}}) {
    const auto path = dir_.path() / "singleton-instance.lock";
    const auto moved = dir_.path() / "moved.lock";
    auto held = UserFile::open(path, Disposition::OpenAlways, false, c.sharing);
    QN_ASSERT_OK(held);
    QN_ASSERT_OK(held->try_lock());
    auto second = UserFile::open(path, Disposition::OpenAlways, false, Sharing::ReadWrite);
    QN_ASSERT_OK(second) << "a second instance still opens it, to find it locked";
    // The open succeeds and only the lock is refused: sharing governs who may open the file, the
    // lock who holds it.
    EXPECT_FALSE(second->try_lock().ok());
    // This handle was opened without delete sharing, so while open it would itself block the move
    // below, even in the round where the first handle allows it.
    second->close();
    const bool moved_away = ::MoveFileExW(path.c_str(), moved.c_str(), 0) != FALSE;
    // The error has to be read straight after the failed call, since a later system call may
    // overwrite it. On success it is set to 0, because GetLastError then says nothing about this
    // call.
    const DWORD move_error = moved_away ? 0 : ::GetLastError();
    // The delete has to aim at the name the file has now: "moved.lock" if the move went through,
    // otherwise the first name.
    const auto left = moved_away ? moved : path;
    const bool deleted = ::DeleteFileW(left.c_str()) != FALSE;
    const DWORD delete_error = deleted ? 0 : ::GetLastError();
    const DWORD refused = c.removable ? 0 : ERROR_SHARING_VIOLATION;
    EXPECT_EQ(moved_away, c.removable);
    EXPECT_EQ(move_error, refused);
    EXPECT_EQ(deleted, c.removable);
    EXPECT_EQ(delete_error, refused);
    // A file deleted while a handle is open may keep its name until the last handle is closed, so
    // the check that both names are gone has to come after this.
    held->close();
    std::error_code ec;
    // In the ReadWrite round the file is still there and has to go before the next round reuses
    // the path. In the other round it is already deleted, so the error code is ignored and the
    // next line checks the outcome.
    std::filesystem::remove(left, ec);
    EXPECT_FALSE(std::filesystem::exists(path) || std::filesystem::exists(moved));
  }
}

TEST_F(PlatformWindowsFilesTest, APrivateDirectoryIsCreatedAndAFileInItsPlaceRefused) {
  auto folder = dir_.path() / "a" / "b";
  QN_ASSERT_OK(ensure_private_directory(folder));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // Repeating the call on an existing directory is a success, so callers need not check for it
  // first.
  QN_EXPECT_OK(ensure_private_directory(folder));
  auto file = dir_.path() / "file";
  write_text(file, "x");
  // A plain file in the way is neither replaced nor taken for the directory. The refusal carries a
  // system code, which callers can tell from other failures.
  EXPECT_EQ(code_of(ensure_private_directory(file)), kErrorAccessDenied);
  EXPECT_EQ(code_of(set_path_owner(file, "not a sid")), kErrorInvalidSid);
}

TEST_F(PlatformWindowsFilesTest, ANewPrivateDirectoryIsMadeOnceAndNeedsItsParent) {
  auto fresh = dir_.path() / "fresh";
  write_text(dir_.path() / "file", "x");
  // The rows depend on their order, since they share one disk state: the first call makes "fresh"
  // and gives true, the second finds it and gives false. A plain file in the way gives false as
  // well, so false only means that something already has the name, not that it is a directory.
  const std::pair<std::filesystem::path, bool> cases[] = {{fresh, true}, {fresh, false}, {dir_.path() / "file", false}};
  for (const auto& [path, made] : cases) {
    auto created = create_private_directory(path);
    QN_ASSERT_OK(created);
    EXPECT_EQ(*created, made) << path;
  }
  EXPECT_TRUE(std::filesystem::is_directory(fresh));
  // Only the last level is created. ensure_private_directory makes missing parents, this function
  // reports them as an error.
  auto orphan = create_private_directory(dir_.path() / "missing" / "child");
  ASSERT_FALSE(orphan.ok());
  EXPECT_EQ(orphan.error().os_code(), 3);  // ERROR_PATH_NOT_FOUND
}

TEST_F(PlatformWindowsFilesTest, AUserFileLockIsRefusedToASecondHandle) {
  auto path = dir_.path() / "lock";
  auto first = UserFile::open(path, Disposition::CreateNew, true);
  QN_ASSERT_OK(first) << first.error().chain();
  QN_ASSERT_OK(first->try_lock());
  auto second = UserFile::open(path, Disposition::OpenExisting, false);
  QN_ASSERT_OK(second);
  // A Windows file lock belongs to the handle that took it, so a second handle in the same process
  // is refused just as another process would be. That lets the test run without a helper process.
  EXPECT_EQ(code_of(second->try_lock()), kErrorLockViolation);
  // The facts can be read through a handle that was refused the lock.
  auto facts = second->facts();
  QN_ASSERT_OK(facts);
  EXPECT_TRUE(facts->disk_file);
  EXPECT_FALSE(facts->directory);
  EXPECT_EQ(facts->links, 1u);
  EXPECT_EQ(facts->owner_sid, process_user_sid().value());
  EXPECT_FALSE(UserFile::open(path, Disposition::CreateNew, true).ok());
  first->close();
  // Closing the first handle gives up its lock. The handle refused before can now take it without
  // being opened again.
  QN_EXPECT_OK(second->try_lock());
  // Directories are looked at through inspect, while the files above go through open.
  auto folder = UserFile::inspect(dir_.path());
  QN_ASSERT_OK(folder);
  EXPECT_TRUE(folder->facts()->directory);
}

TEST_F(PlatformWindowsFilesTest, ACoordinationFileIsCreatedOnceAndLockedByOneHolder) {
  auto windows = windows_directory();
  QN_ASSERT_OK(windows);
  EXPECT_TRUE(std::filesystem::is_directory(*windows));
  auto path = dir_.path() / "core.lock";
  auto first = CoordinationFile::open_always(path);
  QN_ASSERT_OK(first) << first.error().chain();
  // The file exists by now, so open_always opens it: both objects refer to the same file, which
  // the refused lock below relies on.
  auto second = CoordinationFile::open_always(path);
  QN_ASSERT_OK(second);
  EXPECT_FALSE(first->info()->directory);
  // A name surrogate is a reparse point that stands for another entry, such as a symbolic link or
  // a junction. A regular file is none.
  EXPECT_FALSE(entry_info(path)->name_surrogate);
  QN_ASSERT_OK(first->try_lock_exclusive());
  EXPECT_EQ(code_of(second->try_lock_exclusive()), kErrorLockViolation);
  EXPECT_TRUE(entry_info(dir_.path())->directory);
  // A missing entry is reported as an error with the system's code, not as an empty info.
  EXPECT_EQ(system_error_code(entry_info(dir_.path() / "missing").error()), kErrorFileNotFound);
}

TEST_F(PlatformWindowsFilesTest, MovingNeverReplacesButReplacingDoes) {
  auto from = dir_.path() / "from";
  auto to = dir_.path() / "to";
  write_text(from, "new");
  write_text(to, "old");
  // The refused move has to leave both files as they were: the replace that follows still needs
  // "from", and the text read at the end has to be the one written there.
  EXPECT_EQ(code_of(move_file(from, to)), kErrorAlreadyExists);
  QN_ASSERT_OK(replace_file(from, to));
  std::ifstream in(to);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "new");
  EXPECT_FALSE(std::filesystem::exists(from));
}

// A Win32 failure reads as the system's own text of its code, not as the C
// library's text of an errno of the same number.
TEST_F(PlatformWindowsFilesTest, AFailureReadsAsTheSystemsTextOfItsCode) {
  auto from = dir_.path() / "from";
  write_text(from, "new");
  write_text(dir_.path() / "to", "old");
  Status moved = move_file(from, dir_.path() / "to");
  ASSERT_FALSE(moved.ok());
  // 183 is ERROR_ALREADY_EXISTS. The number is written out because it also has to appear in the
  // error text checked below.
  EXPECT_EQ(moved.error().os_code(), 183);
  wchar_t text[256] = {};
  // No arguments are passed for placeholders in the message, so IGNORE_INSERTS is needed to leave
  // them unexpanded. Language 0 lets the system pick the language by its own order.
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 183, 0, text, 256, nullptr);
  ASSERT_GT(length, 0u);
  // System messages end in a line break, which is stripped here because the text is expected in
  // the middle of a line, before " (os error 183)".
  std::wstring wide(text, length);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r')) wide.pop_back();
  const std::string system_text(wide.begin(), wide.end());  // the English texts are ASCII
  EXPECT_TRUE(moved.error().chain().ends_with(": " + system_text + " (os error 183)")) << moved.error().chain();
}

TEST_F(PlatformWindowsFilesTest, RunsCollectTheirOutputsAndEndAtTheLimit) {
  // An exit code other than 0 is a result and not an error: the helper ends with 3 and the run is
  // still ok. The two streams are kept apart, and their CRLF line ends arrive unchanged.
  auto captured = run_captured(testing::win_helper(), {"lines"});
  QN_ASSERT_OK(captured) << captured.error().chain();
  EXPECT_EQ(captured->exit_code, 3);
  EXPECT_EQ(captured->standard_output, "out one\r\nout two\r\n");
  EXPECT_EQ(captured->standard_error, "err one\r\n");
  EXPECT_FALSE(captured->timed_out);

  auto timed = run_with_limit(testing::win_helper(), {"lines"}, dir_.path(), 30s);
  QN_ASSERT_OK(timed);
  EXPECT_EQ(timed->exit_code, 3);
  // This kind of run has a single output for both streams. The test looks for a line of each and
  // leaves their order open.
  EXPECT_NE(timed->output.find("out two"), std::string::npos);
  EXPECT_NE(timed->output.find("err one"), std::string::npos);

  // The helper's own child holds the output on: the limit ends both. The
  // limit leaves a loaded machine time to start the helper and its child.
  auto held = run_captured(testing::win_helper(), {"hold-output"}, 10s);
  QN_ASSERT_OK(held);
  EXPECT_TRUE(held->timed_out);
  EXPECT_EQ(held->exit_code, 0) << "the helper itself ended before the limit";
  auto paused = run_with_limit(testing::win_helper(), {"pause"}, dir_.path(), 300ms);
  QN_ASSERT_OK(paused);
  EXPECT_TRUE(paused->timed_out);
  // A program that cannot be started gives an error with the system's code, not a run with some
  // exit code.
  auto missing = run_with_limit(dir_.path() / "missing.exe", {}, dir_.path(), 1s);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(system_error_code(missing.error()), kErrorFileNotFound);
}

// The listener rows of the table, as (port, owning process) pairs. The
// table is the machine's: other programs' sockets may grow it between the
// call that sizes it and the one that fills it, so that one is repeated.
std::vector<std::pair<std::uint16_t, std::uint32_t>> listener_rows() {
  // The first call passes no buffer and only learns the size needed, so "insufficient buffer" is
  // the expected answer and not a failure.
  std::uint32_t size = 0;
  std::uint32_t answer = get_extended_tcp_table(nullptr, size, TcpTableFamily::V4);
  EXPECT_EQ(answer, kErrorInsufficientBuffer);
  std::vector<std::byte> table;
  while (answer == kErrorInsufficientBuffer) {
    // Each refused call leaves the size now needed in size, so the buffer is made anew with it on
    // every turn. Any other answer ends the loop.
    table.assign(size, std::byte{0});
    answer = get_extended_tcp_table(table.data(), size, TcpTableFamily::V4);
  }
  EXPECT_EQ(answer, 0u);
  // Reached with an empty table if the sizing call failed in another way. The count could not be
  // read from it then.
  if (table.size() < sizeof(std::uint32_t)) return {};
  std::uint32_t count = 0;
  // The table starts with a 32-bit row count, and the rows follow directly. Fields are copied out
  // with memcpy because the buffer is plain bytes and not an array of the row type.
  std::memcpy(&count, table.data(), sizeof(count));
  std::vector<std::pair<std::uint16_t, std::uint32_t>> rows;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::byte* row = table.data() + sizeof(count) + i * kTcpRowV4Size;
    // The local port is the third 32-bit field of a row, after state and local address. Its first
    // two bytes hold the port in network order: 0x1F 0x90 gives (31 << 8) | 144 = 8080.
    std::uint8_t port[2];
    std::memcpy(port, row + 8, 2);
    std::uint32_t owner = 0;
    // The process id is the sixth field, after five of four bytes each, hence offset 20.
    std::memcpy(&owner, row + 20, sizeof(owner));
    rows.emplace_back(static_cast<std::uint16_t>((port[0] << 8) | port[1]), owner);
  }
  return rows;
}

// Reads the table anew on each call, so calls before and after a close see the change. The first
// row with the port decides, whatever its address. nullopt means no listener, while an owner of 0
// is still a listener.
std::optional<std::uint32_t> owner_of(std::uint16_t port) {
  for (auto [row_port, owner] : listener_rows()) {
    if (row_port == port) return owner;
  }
  return std::nullopt;
}

TEST(PlatformWindowsSocketsTest, AnExclusiveListenerKeepsThePortAndIsInTheTable) {
  boost::asio::io_context io;
  // Port 0 lets the system pick a free port, so the test does not depend on a fixed one. The real
  // number is read from the local endpoint.
  auto listener = listen_loopback(io.get_executor(), 0);
  QN_ASSERT_OK(listener) << listener.error().chain();
  std::uint16_t port = listener->local_endpoint().port();
  auto loopback = boost::asio::ip::address_v4::loopback();
  auto taken = bind_exclusive(loopback, port, SocketTransport::Tcp);
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(system_error_code(taken.error()), kWsaAddressInUse);
  // Nobody accepts here: the system completes the connection from the listener's backlog.
  QN_EXPECT_OK(connect_within(loopback, port, 5s));
  EXPECT_TRUE(owner_of(port).has_value()) << "no listener row for port " << port;
  listener->close();
  auto refused = connect_within(loopback, port, 5s);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(system_error_code(refused.error()), kWsaConnectionRefused);
  EXPECT_FALSE(owner_of(port).has_value());
  // The port can be bound exclusively again right after the close, although a connection was made
  // to it before.
  QN_EXPECT_OK(bind_exclusive(loopback, port, SocketTransport::Tcp));
}

TEST(PlatformWindowsSocketsTest, TheTableNamesTheListeningProcess) {
  if (testing::running_under_wine()) GTEST_SKIP() << "Wine gives every row of the TCP table the owning process 0";
  boost::asio::io_context io;
  auto listener = listen_loopback(io.get_executor(), 0);
  QN_ASSERT_OK(listener);
  EXPECT_EQ(owner_of(listener->local_endpoint().port()), ::GetCurrentProcessId());
}

// The user is put into the XML without escaping, which is fine for a SID of letters, digits and
// dashes but not for an arbitrary name. The task has no trigger, so registering it does not start
// the command.
std::string task_xml(std::string_view user) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
      "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"
      "<Principals><Principal id=\"Author\"><UserId>{}</UserId><LogonType>InteractiveToken</LogonType>"
      "<RunLevel>HighestAvailable</RunLevel></Principal></Principals>"
      "<Settings><Enabled>true</Enabled></Settings>"
      "<Actions Context=\"Author\"><Exec><Command>C:\\quenor\\Quenor.exe</Command></Exec></Actions></Task>",
      user);
}

// nullopt stands for success as well as for an error that carries no HResult, so a comparison with
// an expected code fails in both cases.
std::optional<std::uint32_t> hresult_of(const Status& status) {
  if (status.ok()) return std::nullopt;
  const auto* h = status.error().find<task_scheduler::HResult>();
  return h ? std::optional(h->code) : std::nullopt;
}

// Six random bytes become twelve hex digits, with a leading zero kept for values below 16. Tasks
// are shared by the whole machine, so a fixed name could meet a task left by an interrupted run.
std::string fresh_task_name() {
  std::array<std::uint8_t, 6> bytes{};
  EXPECT_TRUE(fill_random(bytes).ok());
  std::string name = "Quenor test ";
  for (std::uint8_t b : bytes) name += fmt::format("{:02x}", b);
  return name;
}

TEST(PlatformWindowsTaskSchedulerTest, CreationFlagsAndMissingTasksGiveTheirResults) {
  using task_scheduler::Creation;
  std::string name = fresh_task_name();
  auto folder = task_scheduler::RootFolder::open();
  QN_ASSERT_OK(folder) << folder.error().chain();
  std::string user = process_user_sid().value();
  // The steps use one name and depend on their order: Update is refused while the task does not
  // exist, Create works once and is then refused, Update works on the existing task, and after the
  // delete the name is unknown again.
  EXPECT_EQ(hresult_of(folder->register_task(name, task_xml(user), Creation::Update)), task_scheduler::kEFileNotFound);
  QN_ASSERT_OK(folder->register_task(name, task_xml(user), Creation::Create));
  EXPECT_EQ(hresult_of(folder->register_task(name, task_xml(user), Creation::Create)), task_scheduler::kEAlreadyExists);
  QN_EXPECT_OK(folder->register_task(name, task_xml(user), Creation::Update));
  QN_ASSERT_OK(folder->delete_task(name));
  EXPECT_EQ(folder->get_task(name).error().find<task_scheduler::HResult>()->code, task_scheduler::kEFileNotFound);
  EXPECT_EQ(hresult_of(folder->delete_task(name)), task_scheduler::kEFileNotFound);
  // Which code the service gives for malformed XML is left open. Only the presence of an HRESULT
  // is checked.
  EXPECT_TRUE(hresult_of(folder->register_task(name, "<Task>", Creation::Create)).has_value());
}

TEST(PlatformWindowsTaskSchedulerTest, ARegisteredTaskReadsBackWithItsPrincipal) {
  if (testing::running_under_wine()) {
    GTEST_SKIP() << "Wine drops the principal's UserId and the action's command from a registered task and "
                    "answers E_NOTIMPL for the principal's user";
  }
  using task_scheduler::Creation;
  std::string name = fresh_task_name();
  auto folder = task_scheduler::RootFolder::open();
  QN_ASSERT_OK(folder);
  std::string user = process_user_sid().value();
  QN_ASSERT_OK(folder->register_task(name, task_xml(user), Creation::Create));
  auto task = folder->get_task(name);
  // The task is deleted before the result of the read is asserted, because a fatal assertion would
  // end the test and leave the task registered on the machine.
  QN_EXPECT_OK(folder->delete_task(name));
  QN_ASSERT_OK(task) << task.error().chain();
  EXPECT_NE(task->xml.find("Quenor.exe"), std::string::npos);
  EXPECT_FALSE(task->principal_user_id.empty());
}

TEST(PlatformWindowsSystemTest, AccountsFactsAndLanguagesComeFromTheSystem) {
  // The account name is turned back into a SID and has to match the process's own, so a mistake in
  // either lookup shows up.
  auto own = account_sid(process_user_name().value());
  QN_ASSERT_OK(own) << own.error().chain();
  EXPECT_EQ(*own, process_user_sid().value());
  auto unknown = account_sid("no-such-account-here");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(system_error_code(unknown.error()), kErrorNoneMapped);
  SystemFacts facts = system_facts();
  EXPECT_EQ(facts.name, "Windows");
  EXPECT_TRUE(facts.kernel_version.has_value());
  // Ties the test to x86_64: on another architecture this expectation has to change.
  EXPECT_EQ(facts.arch, "x86_64");
}

}  // namespace
}  // namespace platform
