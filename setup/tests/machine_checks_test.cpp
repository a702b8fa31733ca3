#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "platform/program_data.hpp"
#include "platform/registry.hpp"
#include "setup/machine_checks.hpp"
#include "utils/testing/temp_home.hpp"

namespace {
namespace fs = std::filesystem;
namespace registry = platform::registry;
using registry::Value;

constexpr std::string_view kInternetSettings = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr std::string_view kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quenorix";
#ifdef _WIN32
constexpr std::string_view kFolders = "C:\\opt";
#else
constexpr std::string_view kFolders = "/opt";
#endif

// An absolute folder of that name, in the platform's form.
std::string absolute(std::string_view name) { return (fs::path(kFolders) / name).string(); }

void set_value(registry::Root root, std::string_view key, std::string_view name, const Value& value,
               registry::View view = registry::View::Native) {
  auto opened = registry::Key::create(root, key, registry::Access::SetValue, view);
  ASSERT_TRUE(opened.ok());
  ASSERT_TRUE(opened->set_value(name, value).ok());
}

class MachineChecksTest : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    set_value(registry::Root::CurrentUser, kInternetSettings, "ProxyEnable", Value::dword(0));
  }
  void internet(std::string_view name, const Value& value) {
    set_value(registry::Root::CurrentUser, kInternetSettings, name, value);
  }
};

struct ProxyCase {
  std::string name;
  std::vector<std::pair<std::string, Value>> values;
  bool enabled;
  std::string server;
};

class ProxyStateTest : public MachineChecksTest, public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(ProxyStateTest, ReadsTheInternetSettings) {
  for (const auto& [name, value] : GetParam().values) internet(name, value);
  auto state = setup::proxyState();
  QN_ASSERT_OK(state);
  EXPECT_EQ(state->enabled, GetParam().enabled);
  EXPECT_EQ(state->server, GetParam().server);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyStateTest,
    ::testing::Values(ProxyCase{"Off", {{"ProxyServer", Value::sz("127.0.0.1:1")}}, false, ""},
                      ProxyCase{"PacOnly", {{"AutoConfigURL", Value::sz("http://127.0.0.1/pac")}}, true, ""},
                      ProxyCase{"EnabledWithoutServer", {{"ProxyEnable", Value::dword(1)}}, true, ""},
                      ProxyCase{"EnabledQword",
                                {{"ProxyEnable", Value::qword(1)}, {"ProxyServer", Value::sz(" 127.0.0.1:7897 ")}},
                                true,
                                " 127.0.0.1:7897 "},
                      ProxyCase{"ServerOfAnotherType",
                                {{"ProxyEnable", Value::dword(1)}, {"ProxyServer", Value::dword(7)}},
                                true,
                                ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(MachineChecksTest, AProxyEnableStoredAsTextFailsTheReadAndThePreflight) {
  internet("ProxyEnable", Value::sz("1"));
  auto state = setup::proxyState();
  ASSERT_FALSE(state.ok());
  EXPECT_EQ(state.error().message(), "unexpected key value type");
  auto checked = setup::preflight(home);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().message(), "unexpected key value type");
}

TEST_F(MachineChecksTest, PreflightRefusesInItsOrder) {
  internet("ProxyEnable", Value::dword(1));
  fs::create_directories(home);
  fs::create_directories(home.parent_path());
  std::ofstream(home.parent_path() / "app.tarnwell.desktop") << "a file is enough";
  auto refusal = [&] {
    auto checked = setup::preflight(home);
    return checked.ok() ? std::string("passed") : checked.error().message();
  };
  EXPECT_EQ(refusal(), "检测到已有 Tarnwell 配置。为保留原有设置，已停止安装 Quenor。请在全新 Windows 用户下试装。");
  fs::remove(home.parent_path() / "app.tarnwell.desktop");
  EXPECT_EQ(refusal(), "当前用户已有Quenor配置目录。为保留原订阅和设置，已停止初始化。请在全新用户下试装。");
  fs::remove(home);
  EXPECT_EQ(refusal(), "当前已有系统代理或 PAC。请先确认原设置并关闭其他代理，再重新运行。");
}

TEST_F(MachineChecksTest, ALinkInTheDataHomesPlaceCountsAsAConfiguration) {
  fs::create_directories(home.parent_path());
  fs::create_symlink(root / "nowhere", home);
  auto checked = setup::preflight(home);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().message(),
            "当前用户已有Quenor配置目录。为保留原订阅和设置，已停止初始化。请在全新用户下试装。");
}

struct LocationCase {
  std::string name;
  std::optional<std::string> bits64;
  std::optional<std::string> bits32;
  std::string expected;  // the folder, "<default>" or the refusal
};

class ClientDirTest : public MachineChecksTest, public ::testing::WithParamInterface<LocationCase> {};

TEST_P(ClientDirTest, FindsTheInstallFolder) {
  const LocationCase& c = GetParam();
  if (c.bits64) {
    set_value(registry::Root::LocalMachine, kUninstall, "InstallLocation", Value::sz(*c.bits64),
              registry::View::Bits64);
  }
  if (c.bits32) {
    set_value(registry::Root::LocalMachine, kUninstall, "InstallLocation", Value::sz(*c.bits32),
              registry::View::Bits32);
  }
  auto dir = setup::clientDir();
  const std::string shown = dir.ok() ? dir->string() : dir.error().message();
  const std::string expected =
      c.expected == "<default>" ? (platform::program_files_folder().value() / "Quenor").string() : c.expected;
  EXPECT_EQ(shown, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientDirTest,
    ::testing::Values(LocationCase{"NoEntry", std::nullopt, std::nullopt, "<default>"},
                      LocationCase{"Quoted", "\"" + absolute("Quenor") + "\"", std::nullopt, absolute("Quenor")},
                      LocationCase{"Empty", "", std::nullopt, "找不到原安装位置。"},
                      LocationCase{"Relative", "Quenor", std::nullopt, "找不到原安装位置。"},
                      LocationCase{"Only32BitView", std::nullopt, absolute("Quenor32"), absolute("Quenor32")},
                      LocationCase{"SixtyFourWins", absolute("Quenor64"), absolute("Quenor32"), absolute("Quenor64")}),
    [](const auto& info) { return info.param.name; });

TEST_F(MachineChecksTest, TheThirtyTwoBitViewLivesBelowWow6432Node) {
  set_value(registry::Root::LocalMachine, kUninstall, "InstallLocation", Value::sz(absolute("Quenor32")),
            registry::View::Bits32);
  auto key = registry::Key::open(registry::Root::LocalMachine,
                                 "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quenorix",
                                 registry::Access::Query);
  QN_ASSERT_OK(key);
  EXPECT_EQ(key->get_value("InstallLocation")->text, absolute("Quenor32"));
  EXPECT_FALSE(registry::Key::open(registry::Root::LocalMachine, kUninstall, registry::Access::Query).ok());
}

}  // namespace
