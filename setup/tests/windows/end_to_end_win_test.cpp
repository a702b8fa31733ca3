// The setup program's happy path on Windows: the subscription served over
// HTTPS on loopback, the consent box answered yes, the carried NSIS
// installer run, the first configuration staged, checked by the installed
// core and published, and the installed client started. Every box shown on
// the test's desktop is read and answered: yes where it asks, else OK.
// Under Wine the client ends its start at the missing WebView2 runtime, so
// the run ends with the setup's warning instead of its success box.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "platform/registry.hpp"
#include "setup/tests/subscription_body.hpp"
#include "platform/timed_run.hpp"
#include "platform/windows/wide.hpp"
#include "utils/network/testing/subscription_server.hpp"
#include "utils/network/testing/test_authority.hpp"
#include "utils/testing/temp_home.hpp"

namespace {
namespace fs = std::filesystem;
namespace registry = platform::registry;
using network::testing::respond;
using network::testing::ServerTls;
using network::testing::SubscriptionServer;
using network::testing::TestAuthority;
using std::chrono::milliseconds;

constexpr unsigned short kServerPort = 8443;
constexpr std::string_view kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quenorix";
constexpr std::string_view kSetupCaption = "Quenor  ·  Windows x64 安装程序";

std::string window_text(HWND window) {
  std::wstring text(8192, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return platform::windows_impl::narrow(text);
}

struct Box {
  std::string caption;
  std::string text;
};

// The message boxes of the desktop, each read once and answered.
class BoxAnswerer {
 public:
  void answer_waiting() {
    ::EnumWindows(
        [](HWND window, LPARAM self) -> BOOL {
          reinterpret_cast<BoxAnswerer*>(self)->take(window);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(this));
  }
  const std::vector<Box>& shown() const { return shown_; }

 private:
  void take(HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    if (std::wstring_view(name) != L"#32770" || answered_.count(window) != 0) return;
    HWND text = ::GetDlgItem(window, 0xFFFF);
    if (text == nullptr) return;
    answered_[window] = true;
    shown_.push_back({window_text(window), window_text(text)});
    const int button = ::GetDlgItem(window, IDYES) != nullptr ? IDYES : IDOK;
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
  }

  std::map<HWND, bool> answered_;
  std::vector<Box> shown_;
};

class SetupWindowsEndToEndTest : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    fs::create_directories(root / "platform" / "certificates");
    std::ofstream(root / "platform" / "certificates" / "roots.pem") << authority.ca_pem();
    server.route("/free.yaml", respond(subscription_body(3)));
  }

  TestAuthority authority;
  SubscriptionServer server{ServerTls::Modern, &authority, kServerPort};
};

TEST_F(SetupWindowsEndToEndTest, AFreshUserGetsTheClientInstalledAndTheFirstConfigurationPublished) {
  std::optional<Result<platform::TimedRun>> run;
  std::atomic<bool> ended = false;
  std::thread setup([&] {
    run.emplace(platform::run_with_limit(SETUP_TEST_PROGRAM, {}, root, milliseconds(480'000)));
    ended = true;
  });
  BoxAnswerer boxes;
  while (!ended) {
    boxes.answer_waiting();
    std::this_thread::sleep_for(milliseconds(100));
  }
  setup.join();
  QN_ASSERT_OK(*run);
  EXPECT_FALSE((*run)->timed_out);
  EXPECT_EQ((*run)->exit_code, 0) << (*run)->output;

  std::vector<std::string> setup_boxes;
  std::vector<std::string> client_boxes;
  std::string all;
  for (const Box& box : boxes.shown()) {
    (box.caption == kSetupCaption ? setup_boxes : client_boxes).push_back(box.text);
    all += box.caption + ": " + box.text + "\n";
  }
  ASSERT_EQ(setup_boxes.size(), 2u) << all;
  EXPECT_EQ(setup_boxes[0].rfind("安装Quenor Windows x64 客户端（将请求管理员授权）。\n本客户端基于 Tarnwell 2.6.0", 0),
            0u)
      << setup_boxes[0];
  EXPECT_NE(setup_boxes[0].find("订阅来源\u3000127.0.0.1:8443\n\n"), std::string::npos);
  // Wine has no WebView2 runtime: the client ends its start at that box,
  // and the setup then warns that the system proxy was never confirmed.
  ASSERT_EQ(client_boxes.size(), 1u) << all;
  EXPECT_NE(client_boxes[0].find("the WebView2 runtime is missing"), std::string::npos) << client_boxes[0];
  EXPECT_EQ(setup_boxes[1],
            "已写入配置并请求启动，但尚未确认系统代理和本地端口同时就绪。请查看Quenor首页和日志。若网络异常，请先关闭"
            "系统代理，并检查 Windows 设置中的手动代理。");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("User-Agent"), "tarnwell/v2.6.0");

  // Installed where the uninstall entry says.
  auto entry =
      registry::Key::open(registry::Root::LocalMachine, kUninstall, registry::Access::Query, registry::View::Bits64);
  QN_ASSERT_OK(entry);
  auto location = entry->get_value("InstallLocation");
  QN_ASSERT_OK(location);
  const fs::path install_dir = location->text;
  for (const char* file : {"Quenor.exe", "kestrin-mihomo.exe", "resources\\tarnwell-service.exe"}) {
    EXPECT_TRUE(fs::is_regular_file(install_dir / file)) << file;
  }

  // Published in one step: the data home holds the staged files and no
  // staging folder is left beside it, nor the installer's folder.
  std::string profile = read_file(fs::path(SETUP_FIXTURES) / "LPublicFeed.yaml");
  const std::string fixture_url = "\"https://nodes.quenor.app/free.yaml?token=a\\u0026b=c\"";
  profile.replace(profile.find(fixture_url), fixture_url.size(), "\"https://127.0.0.1:8443/free.yaml\"");
  EXPECT_EQ(read_file(home / "profiles" / "LPublicFeed.yaml"), profile);
  EXPECT_EQ(read_file(home / "config.yaml"), read_file(fs::path(SETUP_FIXTURES) / "config.yaml"));
  EXPECT_EQ(read_file(home / "kestrin.yaml"), read_file(fs::path(SETUP_FIXTURES) / "kestrin.yaml"));
  EXPECT_NE(read_file(home / "providers" / "public.yaml").find("node-3"), std::string::npos);
  EXPECT_EQ(read_file(home / "profiles.yaml").rfind(read_file(fs::path(SETUP_FIXTURES) / "profiles.yaml.head"), 0), 0u);
  for (const char* geo : {"Country.mmdb", "geosite.dat", "geoip.dat", "ASN.mmdb"}) {
    EXPECT_EQ(read_file(home / geo), read_file(install_dir / "resources" / geo)) << geo;
  }
  for (const auto& item : fs::directory_iterator(home.parent_path())) {
    EXPECT_FALSE(item.path().filename().string().starts_with("QuenorixProfile-")) << item.path();
  }
  for (const auto& item : fs::directory_iterator(fs::temp_directory_path())) {
    EXPECT_FALSE(item.path().filename().string().starts_with("QuenorixSetup-")) << item.path();
  }
}

}  // namespace
