#include "setup/core_test.hpp"

#include <algorithm>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "platform/process_window.hpp"
#include "platform/timed_run.hpp"

namespace setup {
namespace {

// Searched in this order: the first one found names the likely cause.
constexpr std::string_view kKeywords[] = {
    "access is denied", "cannot find the file", "cannot find the path", "invalid proxy", "unsupported proxy", "yaml:",
    "geosite.dat",      "country.mmdb",         "not in safe paths",
};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

}  // namespace

Status validateCore(const std::filesystem::path& core, const std::filesystem::path& home,
                    const std::filesystem::path& file, std::chrono::milliseconds limit) {
  const std::string name = file.filename().string();
  auto run = platform::run_with_limit(core, {"-t", "-d", home.string(), "-f", file.string()}, home, limit);
  if (!run.ok()) {
    return Error(
        fmt::format("Mihomo 配置检测未通过（{}）。请检查订阅节点与客户端资源。{}", name, run.error().root_message()));
  }
  if (run->exit_code == 0) return {};
  if (run->timed_out) return Error(fmt::format("Mihomo 校验 {} 等待超过 3 分钟，已停止初始化。请稍后再试。", name));
  const std::string output = lower(run->output);
  for (std::string_view keyword : kKeywords) {
    if (output.find(keyword) == std::string::npos) continue;
    return Error(fmt::format("Mihomo 校验 {} 未通过（{}）。请检查文件访问权限、客户端资源与订阅格式。", name, keyword));
  }
  const std::string failure =
      run->exit_code ? fmt::format("exit status {}", *run->exit_code) : std::string("signal: killed");
  return Error(fmt::format("Mihomo 配置检测未通过（{}）。请检查订阅节点与客户端资源。{}", name, failure));
}

std::optional<platform::WindowId> waitForClientWindow(std::uint32_t pid, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto window = platform::find_process_window("Quenor", pid)) return window;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

}  // namespace setup
