// The setup program as a user runs it, on a fresh temporary machine: the
// real HTTPS subscription server, the installer package with its stand-in
// installer, the stand-in core and the real client.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/registry.hpp"
#include "setup/tests/subscription_body.hpp"
#include "utils/network/testing/subscription_server.hpp"
#include "utils/network/testing/test_authority.hpp"
#include "utils/testing/temp_home.hpp"

extern char** environ;

namespace {
namespace fs = std::filesystem;
namespace registry = platform::registry;
using network::testing::respond;
using network::testing::ServerTls;
using network::testing::SubscriptionServer;
using network::testing::TestAuthority;
using std::chrono::milliseconds;

constexpr unsigned short kServerPort = 8443;
constexpr std::string_view kInternetSettings = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr std::string_view kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quenorix";
constexpr std::string_view kErrorHead = "初始化未完成。\n\n";
constexpr std::string_view kErrorTail = "\n\n如果Quenor客户端已经安装，可在 Windows 的「已安装的应用」中卸载。";

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Box {
  std::uint64_t owner = 0;
  std::string text;
  std::uint32_t style = 0;
};

// A running copy of the setup program.
class SetupProcess {
 public:
  SetupProcess() {
    char* argv[] = {const_cast<char*>(SETUP_TEST_PROGRAM), nullptr};
    if (::posix_spawn(&pid_, SETUP_TEST_PROGRAM, nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~SetupProcess() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The exit code, or -1 when it did not end in time.
  int wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(milliseconds(20));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

class SetupEndToEndTest : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    keep_env("HOME", (root / "user").string());
    keep_env("TMPDIR", (root / "temp").string());
    ::unsetenv("DISPLAY");
    for (const char* dir : {"user", "temp", "data", "platform/hooks", "platform/dialogs", "platform/certificates"}) {
      fs::create_directories(root / dir);
    }
    std::ofstream(root / "platform" / "hooks" / "dialog-responder");
    std::ofstream(root / "platform" / "certificates" / "roots.pem") << authority.ca_pem();
    set_internet("ProxyEnable", registry::Value::dword(0));
    server.route("/free.yaml", respond(subscription_body(3)));
  }
  void TearDown() override {
    end_programs_under(program_files());
    TempHomeTest::TearDown();
  }

  static void set_internet(std::string_view name, const registry::Value& value) {
    auto key = registry::Key::create(registry::Root::CurrentUser, kInternetSettings, registry::Access::SetValue);
    ASSERT_TRUE(key.ok() && key->set_value(name, value).ok());
  }
  fs::path program_files() const { return root / "platform" / "ProgramFiles"; }
  fs::path install_dir() const { return program_files() / "Quenor"; }
  void answer(std::string_view answers) const { std::ofstream(root / "platform" / "dialogs" / "answers") << answers; }
  void decline_elevation() const { std::ofstream(root / "platform" / "hooks" / "decline-elevation"); }

  // The client as its installer left it, linked from the build's tree.
  void preinstall_client() const {
    fs::create_directories(program_files());
    fs::copy(SETUP_INSTALL_TREE, install_dir(), fs::copy_options::recursive | fs::copy_options::create_hard_links);
  }

  std::vector<Box> boxes() const {
    std::vector<Box> out;
    std::ifstream in(root / "platform" / "dialogs" / "shown");
    for (std::string line; std::getline(in, line);) {
      auto shown = boost::json::parse(line).as_object();
      out.push_back({shown.at("owner").to_number<std::uint64_t>(), std::string(shown.at("text").as_string()),
                     shown.at("style").to_number<std::uint32_t>()});
    }
    return out;
  }
  std::string error_box(std::string_view text) const { return fmt::format("{}{}{}", kErrorHead, text, kErrorTail); }

  // Everything a run could leave behind: paths with their sizes, and the
  // registry hives whole. The recorded boxes and the mutex file are the
  // test's own.
  std::map<std::string, std::string> machine() const {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string path = fs::relative(entry.path(), root).string();
      if (path.rfind("platform/dialogs", 0) == 0 || path.rfind("run", 0) == 0) continue;
      if (path.rfind("platform/registry", 0) == 0 && entry.is_regular_file()) {
        out[path] = read(entry.path());
        continue;
      }
      out[path] = entry.is_regular_file() ? std::to_string(entry.file_size()) : "dir";
    }
    return out;
  }

  static void end_programs_under(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code ec;
      const fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
      if (ec || exe.string().rfind(dir.string(), 0) != 0) continue;
      ::kill(std::stoi(name), SIGKILL);
    }
  }

  TestAuthority authority;
  SubscriptionServer server{ServerTls::Modern, &authority, kServerPort};
};

TEST_F(SetupEndToEndTest, FreshMachineConsentYes) {
  answer("6\n");
  SetupProcess setup;
  ASSERT_EQ(setup.wait(), 0);

  const auto shown = boxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text.rfind("安装Quenor Windows x64 客户端（将请求管理员授权）。\n本客户端基于 Tarnwell 2.6.0", 0),
            0u);
  EXPECT_NE(shown[0].text.find("订阅来源\u3000127.0.0.1:8443\n\n"), std::string::npos);
  EXPECT_EQ(shown[1].text,
            "已导入 3 个节点，Windows 系统代理已开启。\n\n当前为规则模式，局域网及匹配的大陆地址直连。\n"
            "可在「代理」页测速，确认节点是否可用。");
  EXPECT_EQ(shown[1].style, 0x10080u);

  // Installed: the tree and the uninstall entry.
  EXPECT_TRUE(fs::is_regular_file(install_dir() / "quenor"));
  EXPECT_TRUE(fs::is_regular_file(install_dir() / "resources" / "tarnwell-service"));
  auto entry =
      registry::Key::open(registry::Root::LocalMachine, kUninstall, registry::Access::Query, registry::View::Bits64);
  ASSERT_TRUE(entry.ok());
  EXPECT_EQ(entry->get_value("InstallLocation")->text, install_dir().string());
  EXPECT_EQ(entry->get_value("DisplayVersion")->text, "2.6.0.1");

  // Published in one step: the data directory holds the staged files and
  // no staging folder is left beside it.
  const fs::path data = root / "data" / "app.quenor.desktop";
  std::string profile = read(fs::path(SETUP_FIXTURES) / "LPublicFeed.yaml");
  const std::string fixture_url = "\"https://nodes.quenor.app/free.yaml?token=a\\u0026b=c\"";
  profile.replace(profile.find(fixture_url), fixture_url.size(), "\"https://127.0.0.1:8443/free.yaml\"");
  EXPECT_EQ(read(data / "profiles" / "LPublicFeed.yaml"), profile);
  for (const char* geo : {"Country.mmdb", "geosite.dat", "geoip.dat", "ASN.mmdb"}) {
    EXPECT_EQ(read(data / geo), read(install_dir() / "resources" / geo)) << geo;
  }
  for (const auto& item : fs::directory_iterator(root / "data")) {
    EXPECT_EQ(item.path().filename().string().rfind("QuenorixProfile-", 0), std::string::npos) << item.path();
  }
  EXPECT_TRUE(fs::is_empty(root / "temp"));

  // The client took over: the system proxy on the mixed port.
  auto proxy = registry::Key::open(registry::Root::CurrentUser, kInternetSettings, registry::Access::Query);
  ASSERT_TRUE(proxy.ok());
  EXPECT_EQ(proxy->get_value("ProxyEnable")->number, 1u);
  EXPECT_EQ(proxy->get_value("ProxyServer")->text, "127.0.0.1:7897");
}

TEST_F(SetupEndToEndTest, ConsentNoAndRefusedElevationChangeNothing) {
  const auto before = machine();
  answer("7\n");
  {
    SetupProcess setup;
    EXPECT_EQ(setup.wait(), 0);
  }
  EXPECT_EQ(boxes().size(), 1u);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(machine(), before);

  answer("6\n");
  decline_elevation();
  const auto declined_before = machine();
  SetupProcess setup;
  EXPECT_EQ(setup.wait(), 0);
  const auto shown = boxes();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[2].text, "已取消安装。\n\n未导入节点，也未开启 Windows 系统代理。");
  EXPECT_EQ(shown[2].style, 0x10080u);
  EXPECT_EQ(machine(), declined_before);
}

// What makes the machine checks refuse, made to appear before the first
// check or while the download runs (between the two checks).
struct Refusal {
  std::string name;
  std::string text;
};

class MachineCheckRefusalTest : public SetupEndToEndTest, public ::testing::WithParamInterface<Refusal> {
 protected:
  void cause(std::optional<boost::asio::ip::tcp::acceptor>& port, boost::asio::io_context& io) {
    const std::string& name = GetParam().name;
    if (name == "Upstream") fs::create_directories(root / "data" / "app.tarnwell.desktop");
    if (name == "DataDirectory") fs::create_directories(root / "data" / "app.quenor.desktop");
    if (name == "Proxy") set_internet("AutoConfigURL", registry::Value::sz("http://127.0.0.1/proxy.pac"));
    if (name == "Port") {
      port.emplace(io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), 7897));
    }
  }
};

TEST_P(MachineCheckRefusalTest, BothChecksLeaveTheMachineUnchanged) {
  boost::asio::io_context io;
  std::optional<boost::asio::ip::tcp::acceptor> port;
  cause(port, io);
  const auto before = machine();
  {
    SetupProcess setup;
    EXPECT_EQ(setup.wait(), 1);
  }
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, error_box(GetParam().text));
  EXPECT_EQ(boxes()[0].style, 0x10010u);
  EXPECT_EQ(machine(), before);

  // The second check: the same cause appears while the subscription downloads.
  TearDown();
  SetUp();
  port.reset();
  preinstall_client();
  answer("6\n");
  auto slow = respond(subscription_body(2));
  slow.delay = milliseconds(600);
  server.route("/free.yaml", slow);
  SetupProcess setup;
  while (server.requests().empty()) std::this_thread::sleep_for(milliseconds(10));
  cause(port, io);
  auto expected = machine();
  EXPECT_EQ(setup.wait(), 1);
  const auto shown = boxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text.rfind("使用已有的同版本客户端。", 0), 0u);
  EXPECT_EQ(shown[1].text, error_box(GetParam().text));
  EXPECT_EQ(machine(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, MachineCheckRefusalTest,
    ::testing::Values(
        Refusal{"Upstream",
                "检测到已有 Tarnwell 配置。为保留原有设置，已停止安装 Quenor。请在全新 Windows 用户下试装。"},
        Refusal{"DataDirectory", "当前用户已有Quenor配置目录。为保留原订阅和设置，已停止初始化。请在全新用户下试装。"},
        Refusal{"Proxy", "当前已有系统代理或 PAC。请先确认原设置并关闭其他代理，再重新运行。"},
        Refusal{"Port", "本地端口 7897 已被占用。请先退出冲突程序。"}),
    [](const auto& info) { return info.param.name; });

TEST_F(SetupEndToEndTest, ASecondInstanceEndsWithTheDuplicateStartBox) {
  answer("6\n");
  auto slow = respond("not found", 404);
  slow.delay = milliseconds(800);
  server.route("/free.yaml", slow);
  SetupProcess first;
  while (server.requests().empty()) std::this_thread::sleep_for(milliseconds(10));
  SetupProcess second;
  EXPECT_EQ(second.wait(), 1);
  EXPECT_EQ(first.wait(), 1);
  const auto shown = boxes();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[1].text, error_box("请勿重复启动安装程序。Cannot create a file when that file already exists."));
  EXPECT_EQ(shown[2].text, error_box("订阅返回 HTTP 404，请检查服务端。"));
}

TEST_F(SetupEndToEndTest, AnotherVersionIsNeverOverwritten) {
  fs::create_directories(install_dir());
  std::ofstream(install_dir() / "quenor") << "another build of the client";
  const auto before = machine();
  SetupProcess setup;
  EXPECT_EQ(setup.wait(), 1);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, error_box("已有其他版本的Quenor，本安装包不会覆盖它。"));
  EXPECT_EQ(machine(), before);
}

// The box names the operation, the path and the system's reason.
TEST_F(SetupEndToEndTest, AClientThatCannotBeLookedAtShowsTheWholeReason) {
  fs::create_directories(install_dir());
  fs::create_symlink("quenor", install_dir() / "quenor");
  SetupProcess setup;
  EXPECT_EQ(setup.wait(), 1);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, error_box("CreateFile " + (install_dir() / "quenor").string() +
                                       ": Too many levels of symbolic links (os error 40)"));
}

TEST_F(SetupEndToEndTest, SameVersionClientThatCannotStartWithdrawsTheConfiguration) {
  preinstall_client();
  // The same bytes, but not startable.
  fs::remove(install_dir() / "quenor");
  fs::copy_file(fs::path(SETUP_INSTALL_TREE) / "quenor", install_dir() / "quenor");
  fs::permissions(install_dir() / "quenor", fs::perms::owner_read | fs::perms::owner_write);
  // Any elevation would be refused: the run must not ask for one.
  decline_elevation();
  answer("6\n");
  const auto before = machine();
  SetupProcess setup;
  EXPECT_EQ(setup.wait(), 1);
  const auto shown = boxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text.rfind("使用已有的同版本客户端。\n", 0), 0u);
  EXPECT_EQ(shown[1].text.rfind(std::string(kErrorHead) + "未能启动客户端，已撤回本次配置。", 0), 0u) << shown[1].text;
  EXPECT_NE(shown[1].text.find("Permission denied"), std::string::npos) << shown[1].text;
  EXPECT_EQ(machine(), before);
}

TEST_F(SetupEndToEndTest, AClientThatNeverSetsTheProxyEndsWithTheWarning) {
  preinstall_client();
  answer("6\n");
  // The client's registry writes fail: the hive's lock cannot be taken.
  const fs::path lock = root / "platform" / "registry" / "HKEY_CURRENT_USER.json.lock";
  fs::remove(lock);
  fs::create_directories(lock);
  SetupProcess setup;
  EXPECT_EQ(setup.wait(), 0);
  const auto shown = boxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].text,
            "已写入配置并请求启动，但尚未确认系统代理和本地端口同时就绪。请查看Quenor首页和日志。若网络异常，请先关闭"
            "系统代理，并检查 Windows 设置中的手动代理。");
  EXPECT_EQ(shown[1].style, 0x10030u);
  EXPECT_TRUE(fs::is_directory(root / "data" / "app.quenor.desktop"));
}

}  // namespace
