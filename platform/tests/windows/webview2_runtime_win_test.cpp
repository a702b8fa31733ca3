// The runtime lookup over registry keys and folders of the test's own.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "platform/random.hpp"
#include "platform/tests/windows/win_support.hpp"
#include "platform/windows/webview2_runtime.hpp"

namespace platform::webview2 {
namespace {

namespace fs = std::filesystem;

// The channel ids serve as key names below the updater's ClientState and Clients keys.
constexpr wchar_t kStable[] = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kBeta[] = L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";

std::string fresh_name() {
  std::array<std::uint8_t, 8> bytes{};
  EXPECT_TRUE(fill_random(bytes).ok());
  std::string name;
  // Two digits for each byte, with a leading zero where needed, so 8 bytes always give 16
  // characters: 0x0a becomes "0a".
  for (std::uint8_t b : bytes) name += fmt::format("{:02x}", b);
  return name;
}

// Two hives below a key of the test's own, and a folder for runtimes.
class PlatformWebView2RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = fresh_name();
    // Widening character by character is enough because the name holds only hex digits.
    base_ = L"Software\\QuenorTests\\webview2-" + std::wstring(name.begin(), name.end());
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, (base_ + L"\\user").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                &sources_.user, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, (base_ + L"\\machine").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &sources_.machine, nullptr),
              ERROR_SUCCESS);
    folder_ = fs::temp_directory_path() / ("quenor-webview2-" + name);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    ::RegCloseKey(sources_.user);
    ::RegCloseKey(sources_.machine);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str());
    // With an error code remove_all reports a failure instead of throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // Creates the key when it is missing and replaces a value of the same name. A failed ASSERT
  // leaves only this helper, and the calling test runs on.
  void set_text(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& value) {
    HKEY key = nullptr;
    ASSERT_EQ(
        ::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
  }
  // A runtime folder named after `version`, with the DLL when `with_dll`.
  fs::path runtime_folder(const std::wstring& version, bool with_dll) {
    fs::path place = folder_ / "Application" / version;
    fs::create_directories(place / "EBWebView" / "x64");
    // The file only has to exist for the lookup. Its text is no valid library, which the test of
    // create_environment relies on.
    if (with_dll) std::ofstream(place / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll") << "not a dll";
    return place;
  }
  void register_runtime(HKEY root, const wchar_t* channel, const fs::path& place) {
    // The value holds the runtime's folder, and the lookup takes the version from that folder's
    // last name.
    set_text(root, std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + channel, L"EBWebView",
             place.wstring());
  }

  std::wstring base_;
  RuntimeSources sources_;
  fs::path folder_;
};

TEST_F(PlatformWebView2RuntimeTest, NoEntryIsTheMissingRuntime) {
  Result<RuntimeLocation> found = find_runtime(sources_);
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(fmt::format("{:#}", found.error()),
            "the WebView2 runtime is missing; install the Microsoft Edge WebView2 Runtime and start Quenor again");
}

TEST_F(PlatformWebView2RuntimeTest, TheUsersEntryComesBeforeTheMachinesAndStableBeforeBeta) {
  fs::path user = runtime_folder(L"123.0.2420.47", true);
  fs::path machine = runtime_folder(L"124.0.2478.51", true);
  fs::path beta = runtime_folder(L"125.0.2535.13", true);
  // The versions rise against the expected order, 123 for the user's stable entry, 124 for the
  // machine's and 125 for beta, so a lookup that took the newest would fail. In this first round
  // the machine's stable entry must win over the user's beta: the channel counts before the hive.
  register_runtime(sources_.machine, kStable, machine);
  register_runtime(sources_.user, kBeta, beta);
  Result<RuntimeLocation> machine_lookup = find_runtime(sources_);
  QN_ASSERT_OK(machine_lookup);
  const RuntimeLocation& machine_found = *machine_lookup;
  EXPECT_EQ(machine_found.version, "124.0.2478.51");
  EXPECT_EQ(machine_found.dll, machine / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll");
  EXPECT_FALSE(machine_found.fixed_version);

  // With stable in both hives the user's entry wins, although its version is lower.
  register_runtime(sources_.user, kStable, user);
  Result<RuntimeLocation> user_found = find_runtime(sources_);
  QN_ASSERT_OK(user_found);
  EXPECT_EQ((*user_found).version, "123.0.2420.47");
}

TEST_F(PlatformWebView2RuntimeTest, EntriesWithoutAUsableRuntimeSayWhy) {
  struct Case {
    std::wstring version;
    bool with_dll;
    std::string reason;
  };
  // One case for each reason: a version below the limit, a folder whose name is no version, and a
  // good version without the DLL.
  const Case cases[] = {
      {L"109.0.1518.78", true, "runtime 109.0.1518.78 is older than 110.0.1587.40"},
      {L"Application", true, "names no version"},
      {L"123.0.2420.47", false, "runtime 123.0.2420.47 has no "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // Each round overwrites the same value, so the lookup sees just one entry and the message can
    // only speak of the current case.
    register_runtime(sources_.user, kStable, runtime_folder(c.version, c.with_dll));
    Result<RuntimeLocation> found = find_runtime(sources_);
    ASSERT_FALSE(found.ok());
    std::string text = fmt::format("{:#}", found.error());
    EXPECT_TRUE(
        text.starts_with("the WebView2 runtime is missing; install the Microsoft Edge WebView2 Runtime and "
                         "start Quenor again: "))
        << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
  }
}

TEST_F(PlatformWebView2RuntimeTest, AFixedVersionFolderTakesThePlaceOfTheSearch) {
  // "Fixed" is no version, yet the folder is accepted: the rule about folder names holds for
  // registered entries only. No entry is registered here, so the answer can come only from
  // fixed_folder.
  fs::path fixed = runtime_folder(L"Fixed", true);
  sources_.fixed_folder = fixed;
  Result<RuntimeLocation> found = find_runtime(sources_);
  QN_ASSERT_OK(found);
  EXPECT_TRUE((*found).fixed_version);
  EXPECT_EQ((*found).dll, fixed / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll");

  sources_.fixed_folder = folder_ / "nowhere";
  EXPECT_FALSE(find_runtime(sources_).ok());
}

TEST_F(PlatformWebView2RuntimeTest, TheClientsVersionValueTellsWhetherARuntimeIsRegistered) {
  std::wstring clients = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\Clients\\") + kStable;
  EXPECT_FALSE(runtime_registered(sources_));
  set_text(sources_.user, clients, L"pv", L"0.0.0.0");
  EXPECT_FALSE(runtime_registered(sources_));
  set_text(sources_.machine, clients, L"pv", L"");
  EXPECT_FALSE(runtime_registered(sources_));
  set_text(sources_.machine, clients, L"pv", L"123.0.2420.47");
  EXPECT_TRUE(runtime_registered(sources_));
}

TEST_F(PlatformWebView2RuntimeTest, AFileThatIsNoLibraryFailsAsAMissingRuntime) {
  fs::path place = runtime_folder(L"123.0.2420.47", true);
  // The location is filled in by hand, without find_runtime, so the failure comes from
  // create_environment itself. It must start with the same message as a failed lookup.
  RuntimeLocation runtime{place / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll", "123.0.2420.47", false};
  Status created = create_environment(runtime, folder_ / "data", nullptr, nullptr);
  ASSERT_FALSE(created.ok());
  EXPECT_TRUE(fmt::format("{:#}", created.error()).starts_with("the WebView2 runtime is missing"))
      << fmt::format("{:#}", created.error());
}

// Wine ships no WebView2 runtime: the system's own lookup answers so.
TEST(PlatformWebView2SystemTest, WineHasNoRuntime) {
  if (!platform::testing::running_under_wine()) GTEST_SKIP() << "only Wine is known to lack the runtime";
  // This reads the system's real sources and not the fixture's keys, so the answer depends on the
  // machine; hence the skip outside Wine.
  Result<RuntimeLocation> found = find_runtime(system_runtime_sources());
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(fmt::format("{:#}", found.error()),
            "the WebView2 runtime is missing; install the Microsoft Edge WebView2 Runtime and start Quenor again");
  EXPECT_FALSE(runtime_registered(system_runtime_sources()));
}

}  // namespace
}  // namespace platform::webview2
