/*
 * Registers a URL scheme under the current user's classes and reads the registry back to see what
 * was written. Each test starts without the class key, calls register_url_scheme and compares both
 * the returned state and the stored values. Together they cover a first registration, a second one
 * that finds nothing to do, and the repair of a class whose values were changed, removed or added
 * to.
 */
#include <windows.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "platform/url_scheme.hpp"

namespace platform {
namespace {

// A scheme of the test's own, so the client's class stays as it is.
constexpr wchar_t kClass[] = L"Software\\Classes\\quenor-test";
const UrlSchemeHandler kHandler{"quenor-test", "Quenor", L"C:\\Program Files\\Quenor\\Quenor.exe"};

// The value as the shell reads it: its text, or nothing when it is missing
// or not REG_SZ.
std::optional<std::wstring> text_value(const std::wstring& key, const wchar_t* name) {
  DWORD type = 0;
  DWORD bytes = 0;
  // Without a buffer the call reports only type and size. Any type is let through here, so the
  // check for REG_SZ is made by this function.
  if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_ANY, &type, nullptr, &bytes) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return std::nullopt;
  }
  std::wstring text(bytes / sizeof(wchar_t), L'\0');
  if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text.data(), &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The second call sets the size really written, in bytes and with the closing null. "kept" takes
  // 10 bytes, so 10 / 2 - 1 leaves 4 characters; an empty value takes 2 bytes and leaves 0.
  text.resize(bytes / sizeof(wchar_t) - 1);
  return text;
}

class UrlSchemeWinTest : public ::testing::Test {
 protected:
  // Clears what an interrupted run may have left. The result is ignored because the key is
  // normally missing.
  void SetUp() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, kClass); }
  void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, kClass); }

  std::wstring command_key() const { return std::wstring(kClass) + L"\\shell\\open\\command"; }
};

TEST_F(UrlSchemeWinTest, ClassIsWrittenForTheUser) {
  auto done = register_url_scheme(kHandler);
  QN_ASSERT_OK(done);
  EXPECT_EQ(*done, SchemeRegistration::Written);
  EXPECT_EQ(text_value(kClass, nullptr), L"URL:Quenor");
  EXPECT_EQ(text_value(kClass, L"URL Protocol"), L"");
  EXPECT_EQ(text_value(command_key(), nullptr), L"\"C:\\Program Files\\Quenor\\Quenor.exe\" \"%1\"");
}

TEST_F(UrlSchemeWinTest, RightClassIsLeftAsItIs) {
  QN_ASSERT_OK(register_url_scheme(kHandler));
  auto again = register_url_scheme(kHandler);
  QN_ASSERT_OK(again);
  EXPECT_EQ(*again, SchemeRegistration::AlreadyCurrent);
}

TEST_F(UrlSchemeWinTest, WrongOrMissingValuesAreSetAndOthersKept) {
  QN_ASSERT_OK(register_url_scheme(kHandler));
  HKEY key = nullptr;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, kClass, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  // Three changes follow: a command for another path, a value the registration does not know, and
  // the loss of "URL Protocol". The first and last must be put right, the second must survive.
  const std::wstring old = L"\"D:\\Old\\Quenor.exe\" \"%1\"";
  const std::wstring mine = L"kept";
  ASSERT_EQ(::RegSetKeyValueW(key, L"shell\\open\\command", nullptr, REG_SZ, old.c_str(),
                              static_cast<DWORD>((old.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  ASSERT_EQ(::RegSetKeyValueW(key, nullptr, L"Other", REG_SZ, mine.c_str(),
                              static_cast<DWORD>((mine.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  ASSERT_EQ(::RegDeleteValueW(key, L"URL Protocol"), ERROR_SUCCESS);
  ::RegCloseKey(key);

  auto done = register_url_scheme(kHandler);
  QN_ASSERT_OK(done);
  EXPECT_EQ(*done, SchemeRegistration::Written);
  EXPECT_EQ(text_value(kClass, L"URL Protocol"), L"");
  EXPECT_EQ(text_value(command_key(), nullptr), L"\"C:\\Program Files\\Quenor\\Quenor.exe\" \"%1\"");
  EXPECT_EQ(text_value(kClass, L"Other"), L"kept");
}

}  // namespace
}  // namespace platform
