#include "app/testing/hidden_client.hpp"

#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "asio/testing/free_port.hpp"
#include "error/testing/result_assertions.hpp"
#include "platform/known_folders.hpp"
#include "platform/process_snapshot.hpp"
#include "platform/tests/windows/win_support.hpp"

namespace app_windows_testing {

namespace fs = std::filesystem;
namespace registry = platform::registry;
using platform::windows_testing::HiddenStationProgram;
using namespace std::chrono_literals;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::optional<registry::Value> internet_setting(std::string_view name) {
  auto key = registry::Key::open(registry::Root::CurrentUser, kInternetSettings, registry::Access::Query);
  if (!key.ok()) return std::nullopt;
  auto value = key->get_value(name);
  if (!value.ok()) return std::nullopt;
  return *value;
}

std::string shown(const std::optional<registry::Value>& value) {
  if (!value) return "(missing)";
  if (value->type == registry::ValueType::Dword || value->type == registry::ValueType::Qword)
    return std::to_string(value->number);
  return value->text;
}

std::optional<std::string> default_connection_settings() {
  const std::wstring key = LR"(SOFTWARE\Microsoft\Windows\CurrentVersion\Internet Settings\Connections)";
  DWORD size = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"DefaultConnectionSettings", RRF_RT_REG_BINARY, nullptr, nullptr,
                     &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::vector<unsigned char> bytes(size);
  if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"DefaultConnectionSettings", RRF_RT_REG_BINARY, nullptr,
                     bytes.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  bytes.resize(size);
  return fmt::format("{:02x}", fmt::join(bytes, ""));
}

std::vector<std::uint32_t> running(std::string_view exe) {
  std::vector<std::uint32_t> found;
  auto processes = platform::snapshot_processes();
  if (!processes.ok()) return found;
  const std::string_view stem = exe.substr(0, exe.rfind('.'));
  for (const auto& entry : *processes) {
    if (entry.exe_file == exe || entry.exe_file == stem) found.push_back(entry.process_id);
  }
  return found;
}

void ClientOnHiddenStation::SetUp() {
  auto home_dir = platform::app_data_home();
  QN_ASSERT_OK(home_dir);
  home = *home_dir;
  mixed = asio_testing::free_port();
  write_text(home / "config.yaml", "# Tarnwell\n\nmixed-port: " + std::to_string(mixed) +
                                       "\nsocks-port: " + std::to_string(asio_testing::free_port()) +
                                       "\nport: " + std::to_string(asio_testing::free_port()) + "\n");
  write_text(home / "kestrin.yaml", "kestrin_mixed_port: " + std::to_string(mixed) + "\nproxy_host: 127.0.0.1\n");
}

void StartingClientOnHiddenStation::SetUp() {
  if (platform::testing::on_debians_own_wine()) GTEST_SKIP() << kDebiansWineSkip;
  ClientOnHiddenStation::SetUp();
}

void ClientOnHiddenStation::start() {
  started_at = std::chrono::steady_clock::now();
  auto started = HiddenStationProgram::start(program_, {}, {{"QUENOR_IPC_STDIO", "1"}});
  QN_ASSERT_OK(started);
  client.emplace(std::move(*started));
}

std::string ClientOnHiddenStation::log() const { return read_text(home / "logs" / "latest.log"); }

bool ClientOnHiddenStation::wait_for_log(const std::string& text) {
  return holds_within(kLimit, [&] {
    client->pump();
    return log().find(text) != std::string::npos;
  });
}

std::string ClientOnHiddenStation::call(const std::string& command, const std::string& args,
                                        std::chrono::milliseconds limit) {
  const std::string id = std::to_string(next_id++);
  client->write_line("{\"id\":" + id + ",\"cmd\":\"" + command + "\",\"args\":" + args + "}");
  const std::string prefix = "{\"id\":" + id + ",";
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto line = client->read_line(1s);
    if (line && line->starts_with(prefix)) return *line;
  }
  return {};
}

bool ClientOnHiddenStation::points_at_core() {
  client->pump();
  auto enable = internet_setting("ProxyEnable");
  auto server = internet_setting("ProxyServer");
  return enable && enable->number == 1 && server && server->text == "127.0.0.1:" + std::to_string(mixed);
}

}  // namespace app_windows_testing
