#include "setup/sequence.hpp"

#include <stdlib.h>

#include <array>
#include <functional>
#include <thread>
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>

#include "platform/elevation.hpp"
#include "platform/file.hpp"
#include "platform/install_tree.hpp"
#include "platform/instance_mutex.hpp"
#include "platform/known_folders.hpp"
#include "platform/mode_files.hpp"
#include "platform/move_file.hpp"
#include "platform/start_program.hpp"
#include "platform/system_error.hpp"
#include "setup/build_values.hpp"
#include "setup/fresh_folder.hpp"
#include "setup/core_test.hpp"
#include "setup/dialogs.hpp"
#include "setup/installer.hpp"
#include "setup/machine_checks.hpp"
#include "setup/preset/digest.hpp"
#include "setup/preset/staging.hpp"
#include "setup/preset/subscription.hpp"

namespace setup {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kProxyEndpoint = "127.0.0.1:7897";
constexpr std::string_view kGeoFiles[] = {"Country.mmdb", "geosite.dat", "geoip.dat", "ASN.mmdb"};

// Runs its action when the scope ends; the sequence's clean-up steps.
class OnExit {
 public:
  explicit OnExit(std::function<void()> action) : action_(std::move(action)) {}
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;
  ~OnExit() {
    if (action_) action_();
  }

 private:
  std::function<void()> action_;
};

std::string slot_text() {
  std::span<const char> slot = build_values().subscription_slot;
  std::size_t size = slot.size();
  while (size > 0 && slot[size - 1] == '\0') --size;
  return std::string(slot.data(), size);
}

// The host as the consent text shows it: with its port when it has one.
std::string host_of(std::string_view url) {
  std::string_view rest = url.substr(url.find("://") + 3);
  rest = rest.substr(0, rest.find_first_of("/?"));
  return std::string(rest);
}

Result<bool> file_exists(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) return false;
  if (ec) return Error::from_os(ec.value(), fmt::format("CreateFile {}", path.string()));
  return true;
}

std::string consent_text(std::string_view beginning, std::string_view host) {
  return fmt::format(
      "{}。\n本客户端基于 Tarnwell 2.6.0 独立修改，使用 Mihomo 内核。\n\n订阅来源\u3000{}"
      "\n\n将为当前用户导入免费节点，每小时更新一次，并启动Quenor、开启 Windows "
      "系统代理。局域网和匹配到的中国大陆地址直连，其余按自动选择的节点转发。\n\n公共节点运营方可能看到连接信息。"
      "请仅使用可信来源。可在客户端首页关闭系统代理。\n\n是否同意并继续？",
      beginning, host);
}

Result<std::string> read_whole(const fs::path& path) {
  QN_TRY(platform::File file, platform::File::open_read(path));
  std::string out;
  std::array<std::uint8_t, 1 << 16> buffer{};
  while (true) {
    QN_TRY(std::size_t n, file.read(buffer));
    if (n == 0) return out;
    out.append(reinterpret_cast<const char*>(buffer.data()), n);
  }
}

Status copy_geo_files(const fs::path& install_dir, const fs::path& staging) {
  for (std::string_view name : kGeoFiles) {
    QN_TRY(std::string bytes, read_whole(install_dir / "resources" / name));
    QN_CHECK(platform::write_private_file(
        staging / name, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
  }
  return {};
}

bool port_answers(std::chrono::milliseconds limit) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  bool connected = false;
  const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), kMixedPort);
  socket.async_connect(endpoint, [&](const boost::system::error_code& ec) { connected = !ec; });
  io.run_for(limit);
  return connected;
}

bool proxy_ready() {
  auto state = proxyState();
  if (!state.ok() || !state->enabled) return false;
  const auto first = state->server.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return false;
  const auto last = state->server.find_last_not_of(" \t\r\n\v\f");
  if (std::string_view(state->server).substr(first, last - first + 1) != kProxyEndpoint) return false;
  return port_answers(build_values().connect_limit);
}

Result<fs::path> make_staging_dir() {
  QN_TRY(fs::path roaming, platform::roaming_app_data_dir());
  return create_fresh_folder(roaming, "QuenorixProfile-");
}

}  // namespace

Status run() {
  auto mutex = platform::InstanceMutex::create("Local\\Quenorix260Setup");
  if (!mutex.ok()) return Error(fmt::format("请勿重复启动安装程序。{}", mutex.error().root_message()));

  QN_TRY(std::string url, preset::URL(slot_text()));
  const std::string host = host_of(url);
  QN_TRY(fs::path data_dir, platform::app_data_home());
  QN_CHECK(preflight(data_dir));

  QN_TRY(fs::path install_dir, clientDir());
  fs::path client = install_dir / platform::kClientProgram;
  QN_TRY(bool installed_before, file_exists(client));
  if (installed_before && !preset::CheckFile(client, build_values().client_digest).ok()) {
    return Error("已有其他版本的Quenor，本安装包不会覆盖它。");
  }
  const std::string_view beginning =
      installed_before ? "使用已有的同版本客户端" : "安装Quenor Windows x64 客户端（将请求管理员授权）";
  if (ownedDialog(0, consent_text(beginning, host), kConsentStyle) != platform::kIdYes) return {};

  StopStatus stop_download = status("正在获取免费节点，请稍候…");
  auto body = preset::Fetch(url);
  stop_download();
  if (!body.ok()) return body.error();
  QN_TRY(preset::Inspection nodes, preset::Inspect(*body));

  if (!installed_before) {
    if (Status installed = install(); !installed.ok()) {
      if (platform::system_error_code(installed.error()) != platform::kErrorCancelled) return installed;
      ownedDialog(0, "已取消安装。\n\n未导入节点，也未开启 Windows 系统代理。", kInformationStyle);
      return {};
    }
    QN_TRY(install_dir, clientDir());
    client = install_dir / platform::kClientProgram;
  }
  const fs::path core = install_dir / platform::kCoreProgram;
  QN_CHECK(preset::CheckFile(client, build_values().client_digest));
  QN_CHECK(preset::CheckFile(core, build_values().core_digest));

  StopStatus stop_checking = status("正在校验节点与大陆直连规则…");
  OnExit stop_checking_on_exit([&] { stop_checking(); });
  QN_TRY(fs::path staging, make_staging_dir());
  OnExit remove_staging([&] {
    std::error_code ec;
    fs::remove_all(staging, ec);
  });
  QN_CHECK(preset::Stage(staging, url, nodes.provider_text));
  QN_CHECK(copy_geo_files(install_dir, staging));
  const auto limit = build_values().core_test_limit;
  QN_CHECK(validateCore(core, staging, staging / "providers" / "public.yaml", limit));
  QN_CHECK(validateCore(core, staging, staging / "profiles" / "LPublicFeed.yaml", limit));
  QN_CHECK(preflight(data_dir));
  QN_CHECK(platform::move_file(staging, data_dir));
  stop_checking();

  auto pid = platform::start_program(client, {}, install_dir);
  if (!pid.ok()) {
    if (Status back = platform::move_file(data_dir, staging); !back.ok()) {
      return Error(fmt::format("配置已写入，但未能启动客户端，请手动打开。{}", pid.error().root_message()));
    }
    return Error(fmt::format("未能启动客户端，已撤回本次配置。{}", pid.error().root_message()));
  }

  StopStatus stop_waiting = status("正在等待Quenor启动并开启系统代理…");
  OnExit stop_waiting_on_exit([&] { stop_waiting(); });
  const auto deadline = std::chrono::steady_clock::now() + build_values().handover_wait;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(build_values().handover_step);
    if (!proxy_ready()) continue;
    stop_waiting();
    const auto window = waitForClientWindow(*pid, build_values().window_wait);
    ownedDialog(
        window.value_or(0),
        fmt::format("已导入 {} 个节点，Windows 系统代理已开启。\n\n当前为规则模式，局域网及匹配的大陆地址直连。\n"
                    "可在「代理」页测速，确认节点是否可用。",
                    nodes.node_count),
        kInformationStyle);
    return {};
  }
  stop_waiting();
  ownedDialog(0,
              "已写入配置并请求启动，但尚未确认系统代理和本地端口同时就绪。请查看Quenor首页和日志。若网络异常，请先关闭"
              "系统代理，并检查 Windows 设置中的手动代理。",
              kWarningStyle);
  return {};
}

int finish(const Status& outcome) {
  if (outcome.ok()) return 0;
  ownedDialog(0,
              fmt::format("初始化未完成。\n\n{}\n\n如果Quenor客户端已经安装，可在 Windows 的「已安装的应用」中卸载。",
                          outcome.error().chain()),
              kErrorStyle);
  return 1;
}

}  // namespace setup
