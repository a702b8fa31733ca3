/*
 * Checks the WinINet wrapper and the phone book listing against the real system. Settings are
 * written through the wrapper but read back with the raw API and from the registry, so a mistake
 * in the wrapper cannot hide itself. Tests that write the LAN settings first create a guard that
 * saves them and puts them back when the test ends. The remaining tests send notifications or list
 * entries and change no stored setting.
 */
#include <windows.h>

#include <wininet.h>

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "platform/registry.hpp"
#include "platform/system_error.hpp"
#include "platform/tests/windows/win_support.hpp"
#include "platform/wininet.hpp"

// Internet Settings belong to the whole user: these tests run under the
// resource lock named after them.
namespace platform {
namespace {

// The LAN connection's options as WinINet reads them back.
struct LanOptions {
  DWORD flags = 0;
  std::string server;
  std::string bypass;
};

// Asks for all three options in one query. The list's connection name stays null, which means the
// LAN connection.
LanOptions read_lan_options() {
  std::array<INTERNET_PER_CONN_OPTIONW, 3> options{};
  options[0].dwOption = INTERNET_PER_CONN_FLAGS;
  options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
  options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
  INTERNET_PER_CONN_OPTION_LISTW list{};
  list.dwSize = sizeof(list);
  list.dwOptionCount = static_cast<DWORD>(options.size());
  list.pOptions = options.data();
  DWORD size = sizeof(list);
  // EXPECT rather than ASSERT, since ASSERT can only be used in a function returning void. After a
  // failed query the zeroed options would read as no flags and empty strings.
  EXPECT_TRUE(::InternetQueryOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size));
  // WinINet allocates each returned string and leaves it to the caller to free with GlobalFree. A
  // null pointer, meaning no value, becomes an empty string.
  auto text = [](wchar_t* value) {
    std::string out;
    if (value == nullptr) return out;
    for (const wchar_t* c = value; *c != 0; ++c) out += static_cast<char>(*c);
    ::GlobalFree(value);
    return out;
  };
  // Value is a union, so each index must be read through the member that fits the option requested
  // at that index above.
  return {options[0].Value.dwValue, text(options[1].Value.pszValue), text(options[2].Value.pszValue)};
}

// Each entry holds the option, a number and a text; the flags use the number and the other two use
// the text.
wininet::PerConnOptionList manual_list() {
  wininet::PerConnOptionList list;
  list.options = {{wininet::PerConnOption::Flags, wininet::kProxyTypeDirect | wininet::kProxyTypeProxy, {}},
                  {wininet::PerConnOption::ProxyServer, 0, "127.0.0.1:7897"},
                  {wininet::PerConnOption::ProxyBypass, 0, "localhost;127.*;<local>"}};
  return list;
}

// Puts back what the LAN connection had before the test.
class LanRestore {
 public:
  // The settings are read on construction, so the guard must be declared before the test's first
  // write.
  LanRestore() : before_(read_lan_options()) {}
  // Runs as well when a failed assertion leaves the test early.
  ~LanRestore() {
    wininet::PerConnOptionList list;
    list.options = {{wininet::PerConnOption::Flags, before_.flags, {}},
                    {wininet::PerConnOption::ProxyServer, 0, before_.server},
                    {wininet::PerConnOption::ProxyBypass, 0, before_.bypass}};
    EXPECT_TRUE(wininet::set_per_connection_options(list).ok());
  }
  // A copy would write the saved settings a second time from its own destructor.
  LanRestore(const LanRestore&) = delete;
  LanRestore& operator=(const LanRestore&) = delete;

 private:
  LanOptions before_;
};

TEST(PlatformWindowsWininetTest, ALanWriteReachesInternetSettingsAndReadsBack) {
  LanRestore restore;
  QN_ASSERT_OK(wininet::set_per_connection_options(manual_list()));
  LanOptions after = read_lan_options();
  // Only the proxy bit is checked, because this test also runs under Wine, which does not keep the
  // other flags.
  EXPECT_NE(after.flags & PROXY_TYPE_PROXY, 0u);
  EXPECT_EQ(after.server, "127.0.0.1:7897");
  auto settings =
      registry::Key::open(registry::Root::CurrentUser,
                          "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", registry::Access::Query);
  QN_ASSERT_OK(settings);
  EXPECT_EQ(settings->get_value("ProxyEnable").value(), registry::Value::dword(1));
  EXPECT_EQ(settings->get_value("ProxyServer").value(), registry::Value::sz("127.0.0.1:7897"));

  // Only the flags are written this time, and that alone must turn ProxyEnable from 1 to 0. The
  // key opened earlier is simply read again, as registry reads see the current value.
  wininet::PerConnOptionList direct;
  direct.options = {{wininet::PerConnOption::Flags, wininet::kProxyTypeDirect, {}}};
  QN_ASSERT_OK(wininet::set_per_connection_options(direct));
  EXPECT_EQ(read_lan_options().flags & PROXY_TYPE_PROXY, 0u);
  EXPECT_EQ(settings->get_value("ProxyEnable").value(), registry::Value::dword(0));
}

TEST(PlatformWindowsWininetTest, TheDirectFlagAndTheBypassListAreKept) {
  if (testing::running_under_wine()) {
    GTEST_SKIP() << "Wine keeps only PROXY_TYPE_PROXY of the flags (Debian's own Wine stores no bypass list either)";
  }
  LanRestore restore;
  QN_ASSERT_OK(wininet::set_per_connection_options(manual_list()));
  LanOptions after = read_lan_options();
  // The mask leaves out other flag bits, such as automatic detection, which the system may report
  // too.
  EXPECT_EQ(after.flags & (PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY), DWORD{PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY});
  EXPECT_EQ(after.bypass, "localhost;127.*;<local>");
}

TEST(PlatformWindowsWininetTest, TheChangeNotificationsAreAccepted) {
  if (testing::running_under_wine()) {
    GTEST_SKIP() << "Wine refuses INTERNET_OPTION_PROXY_SETTINGS_CHANGED (12009) and, without a handle, "
                    "INTERNET_OPTION_REFRESH (12018)";
  }
  QN_EXPECT_OK(wininet::set_option(wininet::kOptionProxySettingsChanged));
  QN_EXPECT_OK(wininet::set_option(wininet::kOptionRefresh));
}

// A notification the system does not know fails with its code.
TEST(PlatformWindowsWininetTest, AnUnknownOptionFailsWithTheSystemsCode) {
  auto refused = wininet::set_option(0xFFFF);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(system_error_code(refused.error()), std::uint32_t{ERROR_INTERNET_INVALID_OPTION});
}

TEST(PlatformWindowsWininetTest, TheDefaultPhoneBookIsEnumerated) {
  std::uint32_t bytes = 0;
  std::uint32_t count = 0;
  // With no buffer and zero bytes the call only asks for the size: 0 means there are no entries,
  // "buffer too small" means bytes now holds the space needed.
  std::uint32_t code = ras::enum_entries(nullptr, bytes, count);
  ASSERT_TRUE(code == 0 || code == ras::kErrorBufferTooSmall) << code;
  if (code == 0) {
    EXPECT_EQ(count, 0u);
    return;
  }
  std::vector<ras::RasEntryName> entries(bytes / sizeof(ras::RasEntryName));
  // RAS checks the structure size stored in the buffer to tell which version the caller uses, so
  // it is filled in before the second call.
  for (auto& entry : entries) entry.size = sizeof(ras::RasEntryName);
  EXPECT_EQ(ras::enum_entries(entries.data(), bytes, count), 0u);
  // The space asked for must match the entries delivered: room for three means a count of three.
  EXPECT_EQ(count, entries.size());
}

}  // namespace
}  // namespace platform
