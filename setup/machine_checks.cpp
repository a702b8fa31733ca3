#include "setup/machine_checks.hpp"

#include <boost/asio/io_context.hpp>
#include <fmt/format.h>

#include "platform/loopback_listener.hpp"
#include "platform/program_data.hpp"
#include "platform/registry.hpp"
#include "platform/system_error.hpp"

namespace setup {
namespace fs = std::filesystem;
namespace registry = platform::registry;
namespace {

constexpr std::string_view kInternetSettings = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr std::string_view kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quenorix";

bool is_missing(const Error& error) { return platform::system_error_code(error) == platform::kErrorFileNotFound; }

// Whether anything has that name; links are not followed.
Result<bool> entry_exists(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (status.type() == fs::file_type::not_found) return false;
  if (ec) return Error::from_os(ec.value(), fmt::format("Lstat {}", path.string()));
  return true;
}

Status port_free() {
  boost::asio::io_context io;
  auto listener = platform::listen_loopback(io.get_executor(), kMixedPort);
  if (!listener.ok()) return Error("本地端口 7897 已被占用。请先退出冲突程序。");
  return {};
}

Result<std::string> string_value(const registry::Key& key, std::string_view name) {
  QN_TRY(registry::Value value, key.get_value(name));
  if (value.type != registry::ValueType::Sz && value.type != registry::ValueType::ExpandSz) {
    return Error("unexpected key value type");
  }
  return value.text;
}

std::string strip_quotes(std::string text) {
  const auto first = text.find_first_not_of('"');
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of('"');
  return text.substr(first, last - first + 1);
}

}  // namespace

Status preflight(const fs::path& data_dir) {
  QN_TRY(bool upstream, entry_exists(data_dir.parent_path() / kUpstreamIdentifier));
  if (upstream) {
    return Error("检测到已有 Tarnwell 配置。为保留原有设置，已停止安装 Quenor。请在全新 Windows 用户下试装。");
  }
  QN_TRY(bool own, entry_exists(data_dir));
  if (own) {
    return Error("当前用户已有Quenor配置目录。为保留原订阅和设置，已停止初始化。请在全新用户下试装。");
  }
  QN_TRY(ProxyState proxy, proxyState());
  if (proxy.enabled) return Error("当前已有系统代理或 PAC。请先确认原设置并关闭其他代理，再重新运行。");
  return port_free();
}

Result<ProxyState> proxyState() {
  QN_TRY(registry::Key key,
         registry::Key::open(registry::Root::CurrentUser, kInternetSettings, registry::Access::Query));
  std::uint64_t enable = 0;
  if (auto value = key.get_value("ProxyEnable"); value.ok()) {
    if (value->type != registry::ValueType::Dword && value->type != registry::ValueType::Qword) {
      return Error("unexpected key value type");
    }
    enable = value->number;
  } else if (!is_missing(value.error())) {
    return value.error();
  }
  std::string pac;
  if (auto value = string_value(key, "AutoConfigURL"); value.ok()) {
    pac = std::move(*value);
  } else if (!is_missing(value.error())) {
    return value.error();
  }
  auto server = string_value(key, "ProxyServer");
  ProxyState state;
  state.enabled = enable != 0 || !pac.empty();
  if (enable != 0 && server.ok()) state.server = std::move(*server);
  return state;
}

Result<fs::path> clientDir() {
  for (registry::View view : {registry::View::Bits64, registry::View::Bits32}) {
    auto key = registry::Key::open(registry::Root::LocalMachine, kUninstallKey, registry::Access::Query, view);
    if (!key.ok() && is_missing(key.error())) continue;
    if (!key.ok()) return key.error();
    QN_TRY(std::string location, string_value(*key, "InstallLocation"));
    fs::path dir(strip_quotes(std::move(location)));
    if (dir.empty() || !dir.is_absolute()) return Error("找不到原安装位置。");
    return dir;
  }
  QN_TRY(fs::path program_files, platform::program_files_folder());
  return program_files / "Quenor";
}

}  // namespace setup
