/*
 * Checks the wrappers around Windows' own stores and facts (registry, services, mutexes, user
 * identity, random bytes, memory counters, known folders) against raw Windows calls or fixed
 * expectations. Tests that create something named take a random name from fresh_name, so runs
 * don't meet each other's leftovers. Failures are compared by system error code, not by text.
 * Where a raw call prepares or inspects the data, a mistake in the wrapper can't hide itself by
 * being made in both directions.
 */
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "platform/identity.hpp"
#include "platform/instance_mutex.hpp"
#include "platform/known_folders.hpp"
#include "platform/named_mutex.hpp"
#include "platform/process_memory.hpp"
#include "platform/random.hpp"
#include "platform/registry.hpp"
#include "platform/service_manager.hpp"
#include "platform/system_error.hpp"
#include "platform/tests/windows/win_support.hpp"

namespace platform {
namespace {

// Appends 16 hex digits for 8 random bytes. Two digits per byte keep leading zeros, so 0x0a
// becomes "0a" and the length is the same each time.
std::string fresh_name(std::string_view head) {
  std::array<std::uint8_t, 8> bytes{};
  EXPECT_TRUE(fill_random(bytes).ok());
  std::string name(head);
  for (std::uint8_t b : bytes) name += fmt::format("{:02x}", b);
  return name;
}

// Success becomes an empty optional, so comparing with an expected code fails cleanly when the
// call unexpectedly worked, and error() is not asked of a status that has none.
std::optional<std::uint32_t> code_of(const Status& status) {
  if (status.ok()) return std::nullopt;
  return system_error_code(status.error());
}

// Each test works below a key of its own and removes it afterwards.
class PlatformWindowsRegistryTest : public ::testing::Test {
 protected:
  // Removes the key with what lies below it, such as "Deeper". The result is ignored because a
  // test may have stopped before it made the key. Widening char by char is right only for ASCII,
  // which this path is.
  void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, std::wstring(path_.begin(), path_.end()).c_str()); }
  // gtest builds a new fixture object for each test, so this initializer gives each one its own
  // key.
  std::string path_ = "Software\\QuenorTests\\" + fresh_name("registry-");
};

TEST_F(PlatformWindowsRegistryTest, TypedValuesRoundTripWithTheirTypes) {
  using registry::Value;
  struct Case {
    std::string name;
    Value value;
    DWORD native_type;
  };
  // The values sit on the edges: the largest DWORD, a variable that must come back unexpanded, and
  // text outside ASCII. The list with an empty string in the middle is the hard one, since a
  // reader that takes the first empty string for the end would return just "a".
  std::vector<Case> cases{
      {"ProxyEnable", Value::dword(0xFFFFFFFFu), REG_DWORD},
      {"Stamp", Value::qword(0x1234567890ABCDEFull), REG_QWORD},
      {"ProxyServer", Value::sz("127.0.0.1:7897"), REG_SZ},
      {"Path", Value::expand_sz("%APPDATA%\\Quenor"), REG_EXPAND_SZ},
      {"Lists", Value::multi_sz({"a", "", "b c"}), REG_MULTI_SZ},
      {"Empty", Value::multi_sz({}), REG_MULTI_SZ},
      {"Text", Value::sz("\xC3\xA4\xE4\xB8\xAD"), REG_SZ},
  };
  auto key = registry::Key::create(registry::Root::CurrentUser, path_, registry::Access::QueryAndSet);
  QN_ASSERT_OK(key) << key.error().chain();
  for (const auto& c : cases) QN_ASSERT_OK(key->set_value(c.name, c.value)) << c.name;
  // A second handle, opened for reading alone, shows that the values were stored and not just
  // remembered by the first key object.
  auto reopened = registry::Key::open(registry::Root::CurrentUser, path_, registry::Access::Query);
  QN_ASSERT_OK(reopened);
  std::wstring wide_path(path_.begin(), path_.end());
  for (const auto& c : cases) {
    auto value = reopened->get_value(c.name);
    QN_ASSERT_OK(value) << c.name;
    EXPECT_EQ(*value, c.value) << c.name;
    DWORD type = 0;
    std::wstring wide_name(c.name.begin(), c.name.end());
    // With null data and size only the type is asked for. RRF_NOEXPAND makes the call look at an
    // expandable string as it is stored.
    ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, wide_path.c_str(), wide_name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type,
                             nullptr, nullptr),
              ERROR_SUCCESS)
        << c.name;
    EXPECT_EQ(type, c.native_type) << c.name;
  }
}

TEST_F(PlatformWindowsRegistryTest, MissingKeysAndValuesAreFileNotFoundAndMissingRightsAccessDenied) {
  auto missing = registry::Key::open(registry::Root::CurrentUser, path_, registry::Access::Query);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(system_error_code(missing.error()), kErrorFileNotFound);
  // Creates the missing parent on the way. From here on the key exists, so the next not-found
  // codes concern the value.
  auto key = registry::Key::create(registry::Root::CurrentUser, path_ + "\\Deeper", registry::Access::QueryAndSet);
  QN_ASSERT_OK(key);
  auto value = key->get_value("Quenor Auto Launch");
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(system_error_code(value.error()), kErrorFileNotFound);
  EXPECT_EQ(code_of(key->delete_value("Quenor Auto Launch")), kErrorFileNotFound);
  QN_ASSERT_OK(key->set_value("v", registry::Value::dword(1)));

  // Opened in another case on purpose, as key and value names ignore case; below, "V" likewise
  // deletes "v".
  auto reader = registry::Key::open(registry::Root::CurrentUser, path_ + "\\DEEPER", registry::Access::Query);
  QN_ASSERT_OK(reader);
  // The rights asked for at opening decide, not those of the user, who could write here through
  // another handle.
  EXPECT_EQ(code_of(reader->set_value("v", registry::Value::dword(2))), kErrorAccessDenied);
  EXPECT_EQ(code_of(reader->delete_value("V")), kErrorAccessDenied);
  auto writer = registry::Key::open(registry::Root::CurrentUser, path_ + "\\Deeper", registry::Access::SetValue);
  QN_ASSERT_OK(writer);
  auto read = writer->get_value("v");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(system_error_code(read.error()), kErrorAccessDenied);
  QN_ASSERT_OK(writer->delete_value("V"));
  // The older handle sees the deletion made through the other one, so nothing may be cached in the
  // key object.
  EXPECT_EQ(system_error_code(reader->get_value("v").error()), kErrorFileNotFound);
}

TEST_F(PlatformWindowsRegistryTest, AValueOfAnotherTypeIsAnErrorNotAGuess) {
  auto key = registry::Key::create(registry::Root::CurrentUser, path_, registry::Access::QueryAndSet);
  QN_ASSERT_OK(key);
  std::wstring wide_path(path_.begin(), path_.end());
  const BYTE bytes[] = {1, 2, 3};
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, wide_path.c_str(), L"Blob", REG_BINARY, bytes, sizeof(bytes)),
            ERROR_SUCCESS);
  // Two bytes stored as a DWORD, which needs four. The raw call stores type and data without
  // comparing them, so the reader has to check the size.
  const BYTE short_number[] = {1, 2};
  ASSERT_EQ(
      ::RegSetKeyValueW(HKEY_CURRENT_USER, wide_path.c_str(), L"Short", REG_DWORD, short_number, sizeof(short_number)),
      ERROR_SUCCESS);
  EXPECT_FALSE(key->get_value("Blob").ok());
  EXPECT_FALSE(key->get_value("Short").ok());
}

TEST(PlatformWindowsServiceManagerTest, AMissingServiceIsErrorServiceDoesNotExist) {
  auto info = service_manager::query_service(fresh_name("quenor-missing-"));
  ASSERT_FALSE(info.ok());
  EXPECT_EQ(system_error_code(info.error()), service_manager::kErrorServiceDoesNotExist);
}

TEST(PlatformWindowsServiceManagerTest, AnInstalledServiceReportsItsConfigurationAndState) {
  std::string name = fresh_name("quenor-test-");
  std::wstring wide_name(name.begin(), name.end());
  // Needs administrator rights; without them the test fails here.
  SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr) << ::GetLastError();
  // Creating only registers the service, so the program need not exist and nothing is started:
  // hence the stopped state and process id 0 below. The null account name means LocalSystem.
  SC_HANDLE service = ::CreateServiceW(manager, wide_name.c_str(), wide_name.c_str(), SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                       L"C:\\quenor\\service.exe --run", nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(service, nullptr) << ::GetLastError();
  // Queried before the clean-up, but asserted after it: a failing ASSERT returns at once and would
  // leave the service registered.
  auto info = service_manager::query_service(name);
  ::DeleteService(service);
  ::CloseServiceHandle(service);
  ::CloseServiceHandle(manager);
  QN_ASSERT_OK(info) << info.error().chain();
  EXPECT_EQ(info->state, service_manager::State::Stopped);
  EXPECT_EQ(info->pid, 0u);
  EXPECT_EQ(info->start_type, service_manager::StartType::Demand);
  EXPECT_EQ(info->binary_path, "C:\\quenor\\service.exe --run");
  EXPECT_EQ(info->start_name, "LocalSystem");
}

// Ownership of a mutex belongs to a thread, so the second owner is another
// thread (or process).
TEST(PlatformWindowsMutexTest, ASecondOwnerIsRefusedUntilTheFirstReleases) {
  std::string name = "Local\\" + fresh_name("quenor-test-");
  auto first = NamedMutex::create_or_open(name);
  QN_ASSERT_OK(first) << first.error().chain();
  EXPECT_EQ(first->try_wait().value(), MutexWait::Acquired);
  auto in_other_thread = [&] {
    std::optional<MutexWait> seen;
    std::thread([&] {
      auto second = NamedMutex::create_or_open(name);
      // A mutex that could not be opened leaves this empty, which matches neither expectation; a
      // wait that fails counts as Busy.
      if (second.ok()) seen = second->try_wait().value_or(MutexWait::Busy);
    }).join();
    return seen;
  };
  EXPECT_EQ(in_other_thread(), MutexWait::Busy);
  // Runs on the thread that acquired the mutex, as Windows demands of a release.
  first->release();
  EXPECT_EQ(in_other_thread(), MutexWait::Acquired);
}

TEST(PlatformWindowsMutexTest, ASecondInstanceMutexIsAlreadyExistsWithTheSystemsText) {
  std::string name = "Local\\" + fresh_name("quenor-test-");
  {
    auto first = InstanceMutex::create(name);
    QN_ASSERT_OK(first);
    auto second = InstanceMutex::create(name);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(system_error_code(second.error()), kErrorAlreadyExists);
    // Only checked for being there, as the system's text depends on its language.
    EXPECT_FALSE(second.error().message().empty());
  }
  QN_EXPECT_OK(InstanceMutex::create(name)) << "closing the first handle ends the mutex";
}

TEST(PlatformWindowsIdentityTest, TheProcessUserIsAWindowsSid) {
  auto sid = process_user_sid();
  QN_ASSERT_OK(sid);
  // rfind with position 0 is a prefix test. The next check means the suite can't pass under the
  // LocalSystem account, whose SID is S-1-5-18.
  EXPECT_EQ(sid->rfind("S-1-5-", 0), 0u) << *sid;
  EXPECT_FALSE(is_system_sid(*sid));
  EXPECT_TRUE(is_system_sid("S-1-5-18"));
  EXPECT_FALSE(process_user_name().value().empty());
  // Either answer is fine; only the ability to answer is checked.
  QN_EXPECT_OK(process_is_elevated());
}

TEST(PlatformWindowsRandomTest, FillsWithFreshBytesEveryCall) {
  std::array<std::uint8_t, 32> first{};
  std::array<std::uint8_t, 32> second{};
  QN_ASSERT_OK(fill_random(first));
  QN_ASSERT_OK(fill_random(second));
  EXPECT_NE(first, second);
  std::vector<std::uint8_t> large(4 * 1024 * 1024, 0);
  QN_ASSERT_OK(fill_random(large));
  // Looks at the tail, which a fill that stops early would miss. Random data has about 4096 / 256
  // = 16 zero bytes there, an unfilled tail has 4096, and 64 lies well between.
  EXPECT_LT(std::count(large.end() - 4096, large.end(), std::uint8_t{0}), 64);
  QN_EXPECT_OK(fill_random({}));
}

TEST(PlatformWindowsMemoryTest, WrittenMemoryCountsAsPrivateAndResident) {
  constexpr std::size_t kSize = 64u * 1024 * 1024;
  std::uint64_t before = process_private_bytes();
  ASSERT_GT(before, 0u);
  std::unique_ptr<char[]> block(new char[kSize]);
  std::memset(block.get(), 1, kSize);
  // Half the block, 32 MiB, is enough to prove the point and leaves room for other memory given
  // back meanwhile.
  EXPECT_GE(process_private_bytes(), before + kSize / 2);
  EXPECT_GE(process_resident_bytes(), kSize / 2);
  // Neither call may harm memory in use: trimmed pages come back with their content, so the last
  // byte must still read 1.
  release_free_heap();
  trim_working_set();
  EXPECT_EQ(block[kSize - 1], 1);
}

TEST(PlatformWindowsMemoryTest, CommittedMemoryCountsBeforeItIsTouched) {
  if (testing::running_under_wine()) GTEST_SKIP() << "Wine's commit charge counts only the pages written";
  constexpr std::uint64_t kSize = 64u * 1024 * 1024;
  std::uint64_t before = process_private_bytes();
  // new char[] does not initialise, so just the first byte is written. The whole 64 MiB must count
  // all the same, as Windows charges memory when it is committed.
  std::unique_ptr<char[]> block(new char[kSize]);
  block[0] = 1;
  EXPECT_GE(process_private_bytes(), before + kSize);
  EXPECT_EQ(block[0], 1);
}

TEST(PlatformWindowsKnownFoldersTest, FoldersComeFromTheShell) {
  auto roaming = roaming_app_data_dir();
  QN_ASSERT_OK(roaming);
  EXPECT_TRUE(std::filesystem::equivalent(*roaming, std::filesystem::path(_wgetenv(L"APPDATA"))));
  EXPECT_EQ(app_data_home().value(), *roaming / "app.quenor.desktop");
  auto exe = current_exe_path();
  QN_ASSERT_OK(exe);
  // The name of this test program's own build target; renaming the target breaks the check.
  EXPECT_EQ(exe->filename(), "platform_windows_tests.exe");
  EXPECT_EQ(current_exe_dir().value(), exe->parent_path());
}

}  // namespace
}  // namespace platform
