/*
 * Sets file security and proxy options through raw Windows calls and reads them back by a second
 * way: a new file handle, or the registry value behind the option. The platform wrappers take no
 * part, so a failure here concerns the system below the suite and helps to explain failures
 * elsewhere. Each test starts with the skip macro. The proxy tests act on the current user's real
 * settings.
 */
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <wininet.h>

#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/tests/windows/win_support.hpp"

// What the Windows suite needs of the Wine it runs on, checked on the
// Windows facilities alone: file security kept as set, WinINet taking the
// proxy notifications without a handle and keeping the bypass list it is
// given. scripts/windows/wine-run runs the tests on a Wine changed for all
// three; QUENOR_WINE=system picks Debian's own.
namespace {

// The empty branch with the skip in the else lets the call end in a plain semicolon and keeps an
// else at the place of use from binding to this if. GTEST_SKIP returns from the function it stands
// in, so the macro belongs directly in a test body.
#define SKIP_ON_DEBIANS_OWN_WINE()                                                                   \
  if (!platform::testing::on_debians_own_wine()) {                                                   \
  } else                                                                                             \
    GTEST_SKIP() << "Debian's own Wine was chosen (QUENOR_WINE=system): it keeps no file security, " \
                    "refuses the proxy notifications and keeps no bypass list"

// Cuts each character to one byte, which is exact only for ASCII; the SIDs, descriptors and bypass
// lists passed here are. The text must not be null.
std::string narrow(const wchar_t* text) {
  std::string out;
  for (; *text != 0; ++text) out += static_cast<char>(*text);
  return out;
}

std::wstring user_sid() {
  HANDLE token = nullptr;
  EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  // Aligned because it is read as a TOKEN_USER. The SID lies in the same buffer behind that struct
  // and is at most 68 bytes long, so 256 are enough. The User.Sid pointer is good only while the
  // buffer lives.
  alignas(TOKEN_USER) unsigned char buffer[256];
  DWORD size = 0;
  EXPECT_TRUE(::GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size));
  ::CloseHandle(token);
  wchar_t* text = nullptr;
  EXPECT_TRUE(::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text));
  std::wstring sid = text;
  ::LocalFree(text);
  return sid;
}

// The defaults stand for a failed read: an empty text can't equal an expected descriptor.
struct ReadBack {
  std::string sddl;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
};

// The handle needs READ_CONTROL. Owner and entry list are asked for both in the read and in the
// conversion, so no group part turns up in the text. Both the text and the descriptor are freed
// with LocalFree, after their content was copied.
ReadBack read_back(HANDLE handle) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD error = ::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, nullptr, nullptr, &descriptor);
  EXPECT_EQ(error, ERROR_SUCCESS);
  ReadBack out;
  if (error != ERROR_SUCCESS) return out;
  DWORD revision = 0;
  EXPECT_TRUE(::GetSecurityDescriptorControl(descriptor, &out.control, &revision));
  wchar_t* text = nullptr;
  EXPECT_TRUE(::ConvertSecurityDescriptorToStringSecurityDescriptorW(
      descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr));
  out.sddl = narrow(text);
  ::LocalFree(text);
  ::LocalFree(descriptor);
  return out;
}

std::filesystem::path fresh_folder(const char* name) {
  wchar_t temp[MAX_PATH];
  EXPECT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
  std::filesystem::path folder = std::filesystem::path(temp) / name;
  // A leftover of an earlier run would make CREATE_NEW and CreateDirectoryW fail.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// The name serves as file name and as suffix of the test's name, so it must keep to letters,
// digits and underscores, which is what gtest accepts there.
struct Entry {
  const char* name;
  bool folder;
};

// gtest finds this by argument lookup and prints the name in messages; without it the struct's
// bytes would be shown.
void PrintTo(const Entry& entry, std::ostream* out) { *out << entry.name; }

class FileSecurityTest : public ::testing::TestWithParam<Entry> {};

// The single-instance files' own sequence: made with the private
// descriptor, opened again as OPEN_ALWAYS, then made private once more
// with SetSecurityInfo. It reads back exactly, protected, on a new handle.
TEST_P(FileSecurityTest, AProtectedDaclReadsBackWithExactlyItsEntries) {
  SKIP_ON_DEBIANS_OWN_WINE();
  const Entry& entry = GetParam();
  const std::wstring user = user_sid();
  // O: names the owner and D:P a protected list, closed to entries inherited from the temp folder.
  // The three entries give full file access to the user, the system and the administrators. Their
  // order counts, as the result is compared as text.
  const std::wstring sddl = L"O:" + user + L"D:P(A;;FA;;;" + user + L")(A;;FA;;;SY)(A;;FA;;;BA)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(
      ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  const std::filesystem::path path = fresh_folder("quenor-test-wine") / entry.name;

  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. It can't create one, hence
  // CreateDirectoryW below and OPEN_EXISTING for the second open.
  const DWORD flags = entry.folder ? FILE_FLAG_BACKUP_SEMANTICS : FILE_ATTRIBUTE_NORMAL;
  if (entry.folder) {
    ASSERT_TRUE(::CreateDirectoryW(path.c_str(), &attributes)) << ::GetLastError();
  } else {
    HANDLE created =
        ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, &attributes, CREATE_NEW, flags, nullptr);
    ASSERT_NE(created, INVALID_HANDLE_VALUE) << ::GetLastError();
    ::CloseHandle(created);
  }
  // WRITE_DAC is what SetSecurityInfo needs further down. The entry exists by now, so the
  // descriptor in the attributes has no effect on this open.
  HANDLE opened = ::CreateFileW(path.c_str(), GENERIC_READ | READ_CONTROL | WRITE_DAC, share, &attributes,
                                entry.folder ? OPEN_EXISTING : OPEN_ALWAYS, flags, nullptr);
  ASSERT_NE(opened, INVALID_HANDLE_VALUE) << ::GetLastError();
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  // The list returned points into the descriptor, which must therefore not be freed before
  // SetSecurityInfo has used it.
  ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  // The protected flag goes along with the list, so that setting it does not let inherited entries
  // in again.
  EXPECT_EQ(::SetSecurityInfo(opened, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, dacl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  ::CloseHandle(opened);
  ::LocalFree(descriptor);

  HANDLE again = ::CreateFileW(path.c_str(), READ_CONTROL, share, nullptr, OPEN_EXISTING, flags, nullptr);
  ASSERT_NE(again, INVALID_HANDLE_VALUE) << ::GetLastError();
  const ReadBack read = read_back(again);
  ::CloseHandle(again);
  // The same text as was set. An entry inherited from the temp folder, for one, would show up as a
  // further one marked ID and break the equality.
  const std::string expected =
      "O:" + narrow(user.c_str()) + "D:P(A;;FA;;;" + narrow(user.c_str()) + ")(A;;FA;;;SY)(A;;FA;;;BA)";
  EXPECT_EQ(read.sddl, expected) << "the wineserver keeps no descriptor, or the prefix's file system keeps no "
                                    "user.* extended attributes";
  EXPECT_TRUE(read.control & SE_DACL_PROTECTED) << "control 0x" << std::hex << read.control;
  std::filesystem::remove_all(path.parent_path());
}

INSTANTIATE_TEST_SUITE_P(Entries, FileSecurityTest, ::testing::Values(Entry{"file", false}, Entry{"folder", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// System-proxy writes end with these two notifications; Windows takes both
// without a handle.
TEST(ProxyNotificationTest, ProxyChangeAndRefreshNeedNoHandle) {
  SKIP_ON_DEBIANS_OWN_WINE();
  for (DWORD option :
       {static_cast<DWORD>(INTERNET_OPTION_PROXY_SETTINGS_CHANGED), static_cast<DWORD>(INTERNET_OPTION_REFRESH)}) {
    EXPECT_TRUE(::InternetSetOptionW(nullptr, option, nullptr, 0))
        << "option " << option << " failed with " << ::GetLastError();
  }
}

// The size goes in as bytes, 512 for 256 wide characters. "(missing)" stands for any failure, also
// a value of another type or one too long for the buffer.
std::wstring override_value() {
  wchar_t value[256] = {};
  DWORD size = sizeof(value);
  const LSTATUS status =
      ::RegGetValueW(HKEY_CURRENT_USER, LR"(SOFTWARE\Microsoft\Windows\CurrentVersion\Internet Settings)",
                     L"ProxyOverride", RRF_RT_REG_SZ, nullptr, value, &size);
  return status == ERROR_SUCCESS ? std::wstring(value) : L"(missing)";
}

bool set_options(std::initializer_list<INTERNET_PER_CONN_OPTIONW> given) {
  // Copied because the elements of an initializer list are const, while the option list takes a
  // pointer to mutable ones. Strings are passed on as pointers, so they must live until the call
  // returns. The connection name stays null, which means the default connection.
  std::vector<INTERNET_PER_CONN_OPTIONW> options(given);
  INTERNET_PER_CONN_OPTION_LISTW list{};
  list.dwSize = sizeof(list);
  list.dwOptionCount = static_cast<DWORD>(options.size());
  list.pOptions = options.data();
  return ::InternetSetOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, sizeof(list));
}

// Windows keeps a bypass list given as a per-connection option in
// ProxyOverride, and a write that gives none leaves it alone.
TEST(ProxyBypassTest, ABypassListGivenIsKeptAsProxyOverride) {
  SKIP_ON_DEBIANS_OWN_WINE();
  // Arrays and not pointers to literals, as pszValue is a pointer to mutable text.
  wchar_t server[] = L"127.0.0.1:1";
  wchar_t bypass[] = L"localhost;<local>";
  INTERNET_PER_CONN_OPTIONW flags{INTERNET_PER_CONN_FLAGS, {}};
  flags.Value.dwValue = PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY;
  INTERNET_PER_CONN_OPTIONW proxy{INTERNET_PER_CONN_PROXY_SERVER, {}};
  proxy.Value.pszValue = server;
  INTERNET_PER_CONN_OPTIONW list{INTERNET_PER_CONN_PROXY_BYPASS, {}};
  list.Value.pszValue = bypass;
  ASSERT_TRUE(set_options({flags, proxy, list})) << ::GetLastError();
  EXPECT_EQ(narrow(override_value().c_str()), "localhost;<local>");

  // Gives the flags alone, so a bypass list that is still there afterwards was left alone by this
  // write. It also switches the proxy off again at the end of the test.
  INTERNET_PER_CONN_OPTIONW direct{INTERNET_PER_CONN_FLAGS, {}};
  direct.Value.dwValue = PROXY_TYPE_DIRECT;
  ASSERT_TRUE(set_options({direct})) << ::GetLastError();
  EXPECT_EQ(narrow(override_value().c_str()), "localhost;<local>");
}

}  // namespace
