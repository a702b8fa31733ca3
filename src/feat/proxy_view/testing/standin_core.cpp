#include "feat/proxy_view/testing/standin_core.hpp"

#include <atomic>
#include <unistd.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/pipe_name.hpp"

namespace proxy_view_testing {

namespace {

std::string next_pipe_name() {
  static std::atomic<int> counter{0};
  return fmt::format("\\\\.\\pipe\\proxy-view-core-{}-{}", ::getpid(), counter++);
}

}  // namespace

StandInCore::StandInCore(const std::string& config_text, const std::map<std::string, std::string>& files,
                         const std::string& faults) {
  for (const auto& [name, text] : files) home_.write(name, text);
  const std::string pipe_name = next_pipe_name();
  auto pipe = platform::pipe_path(pipe_name);
  if (!pipe.ok()) throw std::runtime_error(pipe.error().chain());
  auto config = home_.write("config.yaml", config_text);
  process_ = std::make_unique<standin_test::CoreProcess>(
      home_, config, std::vector<std::string>{"-ext-ctl-pipe", pipe->string()},
      std::map<std::string, std::string>{{"QUENOR_CORE_FAULTS", "{\"routes\":" + faults + "}"}});
  mihomo::MihomoConfig settings;
  settings.protocol = mihomo::Protocol::LocalSocket;
  settings.socket_path = pipe_name;
  auto http = mihomo::Mihomo::build_http_client(settings.protocol, settings.socket_path);
  if (!http.ok()) throw std::runtime_error(http.error().chain());
  client_ = std::make_shared<mihomo::Mihomo>(mihomo::MihomoClientState{settings, *http});
}

StandInCore::~StandInCore() = default;

bool StandInCore::wait_until_listed(const std::string& proxy_name, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (standin_test::http(process_->socket(), "GET", "/proxies/" + proxy_name).status == 200) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool StandInCore::wait_until_still(std::chrono::milliseconds limit) const {
  constexpr int kSameReadsNeeded = 3;
  const auto replies = [&] {
    return standin_test::http(process_->socket(), "GET", "/proxies").body +
           standin_test::http(process_->socket(), "GET", "/providers/proxies").body;
  };
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string last = replies();
  for (int same = 0; std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::string next = replies();
    same = next == last ? same + 1 : 0;
    if (same == kSameReadsNeeded) return true;
    last = std::move(next);
  }
  return false;
}

}  // namespace proxy_view_testing
