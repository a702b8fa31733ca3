// The auto-start Run value in the system's registry: written as the client
// writes it when the Task Scheduler refuses its task, read back through the
// registry's own calls with its type, found and removed again.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "startup/schtasks.hpp"

namespace schtasks {
namespace {

// The value's text and type as the system hands them out, none when absent.
std::optional<std::pair<std::wstring, DWORD>> system_run_value() {
  const std::wstring key(kRunKey.begin(), kRunKey.end());
  const std::wstring name(kRunValue.begin(), kRunValue.end());
  DWORD type = 0;
  DWORD size = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_ANY, &type, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_ANY, &type, text.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  text.resize(size / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return std::pair(text, type);
}

TEST(StartupWindowsRunValueTest, TheRunValueIsTheQuotedProgramAndIsRemovedAgain) {
  ASSERT_FALSE(system_run_value()) << "a fresh prefix has none";
  QN_ASSERT_OK(write_run_entry("C:\\Program Files\\Quenor\\Quenor.exe"));
  auto written = system_run_value();
  ASSERT_TRUE(written);
  EXPECT_EQ(written->first, L"\"C:\\Program Files\\Quenor\\Quenor.exe\"");
  EXPECT_EQ(written->second, DWORD{REG_SZ});

  Result<RunEntry> found = inspect_run_entry();
  QN_ASSERT_OK(found);
  ASSERT_TRUE(found->key) << "the entry is found";
  QN_ASSERT_OK(remove_run_entry(*found));
  EXPECT_FALSE(system_run_value());
  Result<RunEntry> gone = inspect_run_entry();
  QN_ASSERT_OK(gone);
  EXPECT_FALSE(gone->key);
}

TEST(StartupWindowsRunValueTest, ACommandLongerThanTheRunLimitIsRefusedAndNothingWritten) {
  const std::string exe = "C:\\" + std::string(kRunCommandLimit - 4, 'q') + ".exe";
  Status refused = write_run_entry(exe);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "the startup command exceeds the Windows Run entry limit");
  EXPECT_FALSE(system_run_value());
}

}  // namespace
}  // namespace schtasks
