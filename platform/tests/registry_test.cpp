/*
 * Checks registry keys and values that are kept in one JSON hive file per root. Most tests write
 * through one Key handle and read through another, so they cover what reaches the shared store and
 * not just one handle's state. Rights are fixed when a key is opened or created, and a later call
 * outside them fails.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "error/testing/result_assertions.hpp"
#include "platform/registry.hpp"
#include "platform/system_error.hpp"
#include "platform/tests/test_support.hpp"

namespace platform::registry {
namespace {

constexpr std::string_view kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class RegistryTest : public testing::PlatformEnvTest {};

// Success becomes nullopt, so comparing with an expected code fails cleanly and error() is never
// asked of a status that is ok.
std::optional<std::uint32_t> code_of(const Status& status) {
  if (status.ok()) return std::nullopt;
  return system_error_code(status.error());
}

TEST_F(RegistryTest, TypedValuesRoundTripThroughTheHive) {
  struct Case {
    std::string name;
    Value value;
  };
  // The values sit at the edges of their types. The dword has all 32 bits set, the qword is above
  // 2^53 and would lose digits if JSON carried it as a double, and the list has an empty item in
  // the middle that must not end it early.
  std::vector<Case> cases{
      {"ProxyEnable", Value::dword(0xFFFFFFFFu)},   {"Stamp", Value::qword(0x1234567890ABCDEFull)},
      {"ProxyServer", Value::sz("127.0.0.1:7897")}, {"Path", Value::expand_sz("%APPDATA%\\Quenor")},
      {"Lists", Value::multi_sz({"a", "", "b c"})}, {"Empty", Value::multi_sz({})},
  };
  auto key = Key::create(Root::CurrentUser, kRun, Access::QueryAndSet);
  QN_ASSERT_OK(key) << key.error().chain();
  for (const auto& c : cases) QN_ASSERT_OK(key->set_value(c.name, c.value)) << c.name;

  // A fresh handle reads what the file holds.
  auto reopened = Key::open(Root::CurrentUser, kRun, Access::Query);
  QN_ASSERT_OK(reopened);
  for (const auto& c : cases) {
    auto value = reopened->get_value(c.name);
    QN_ASSERT_OK(value) << c.name;
    EXPECT_EQ(*value, c.value) << c.name;
  }
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
  auto key = Key::create(Root::CurrentUser, "Software\\Quenor", Access::QueryAndSet);
  QN_ASSERT_OK(key);
  QN_ASSERT_OK(key->set_value("AutoLaunch", Value::dword(1)));
  // The second write replaces both the data and the type, dword to string, under the name as first
  // spelled.
  QN_ASSERT_OK(key->set_value("AUTOLAUNCH", Value::sz("replaced")));
  // Key paths ignore case as well, and a trailing backslash is accepted.
  auto other = Key::open(Root::CurrentUser, "software\\QUENOR\\", Access::Query);
  QN_ASSERT_OK(other);
  EXPECT_EQ(*other->get_value("autolaunch"), Value::sz("replaced"));
  // The hive file is read directly because get_value ignores case and could not show which
  // spelling was stored. The searches below are case-sensitive.
  std::ifstream hive(std::filesystem::path(std::getenv("QUENOR_PLATFORM_ROOT")) / "registry" /
                     "HKEY_CURRENT_USER.json");
  std::string text((std::istreambuf_iterator<char>(hive)), {});
  EXPECT_NE(text.find("\"AutoLaunch\""), std::string::npos) << text;
  EXPECT_EQ(text.find("AUTOLAUNCH"), std::string::npos) << text;
}

TEST_F(RegistryTest, MissingKeysAndValuesAreFileNotFound) {
  auto missing = Key::open(Root::CurrentUser, kRun, Access::Query);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(system_error_code(missing.error()), kErrorFileNotFound);
  auto key = Key::create(Root::CurrentUser, kRun, Access::QueryAndSet);
  QN_ASSERT_OK(key);
  auto value = key->get_value("Quenor Auto Launch");
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(system_error_code(value.error()), kErrorFileNotFound);
  // Deleting a value that is not there is an error, not a silent success.
  EXPECT_EQ(code_of(key->delete_value("Quenor Auto Launch")), kErrorFileNotFound);
  // The parents were created with the key.
  QN_EXPECT_OK(Key::open(Root::CurrentUser, "Software\\Microsoft", Access::Query));
}

TEST_F(RegistryTest, RightsTheKeyWasNotOpenedWithAreAccessDenied) {
  // SetValue alone is enough to create a key and write to it. The temporary handle is gone before
  // the reader opens.
  QN_ASSERT_OK(Key::create(Root::CurrentUser, kRun, Access::SetValue)->set_value("v", Value::dword(1)));
  auto reader = Key::open(Root::CurrentUser, kRun, Access::Query);
  QN_ASSERT_OK(reader);
  EXPECT_EQ(code_of(reader->set_value("v", Value::dword(2))), kErrorAccessDenied);
  EXPECT_EQ(code_of(reader->delete_value("v")), kErrorAccessDenied);
  auto writer = Key::open(Root::CurrentUser, kRun, Access::SetValue);
  auto read = writer->get_value("v");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(system_error_code(read.error()), kErrorAccessDenied);
  // The refused write and delete left the stored 1 as it was.
  EXPECT_EQ(*reader->get_value("v"), Value::dword(1));
}

TEST_F(RegistryTest, RootsAreSeparateHives) {
  QN_ASSERT_OK(Key::create(Root::LocalMachine, "Software\\Quenor", Access::SetValue)->set_value("v", Value::dword(7)));
  EXPECT_FALSE(Key::open(Root::CurrentUser, "Software\\Quenor", Access::Query).ok());
  // The same path under the other root still holds its value, so the failed open above is due to
  // the root and not the path.
  EXPECT_EQ(*Key::open(Root::LocalMachine, "Software\\Quenor", Access::Query)->get_value("v"), Value::dword(7));
}

TEST_F(RegistryTest, DeletedValueIsGoneForOtherHandles) {
  auto key = Key::create(Root::CurrentUser, kRun, Access::QueryAndSet);
  QN_ASSERT_OK(key->set_value("Quenor Auto Launch", Value::sz("\"/opt/quenor\"")));
  // Deletes through a second handle and in another case. The first handle was opened earlier and
  // must still notice, so it cannot answer from values it remembered.
  QN_ASSERT_OK(Key::open(Root::CurrentUser, kRun, Access::SetValue)->delete_value("quenor auto launch"));
  EXPECT_FALSE(key->get_value("Quenor Auto Launch").ok());
}

}  // namespace
}  // namespace platform::registry
