// A client start reduced to its single-instance guard, for the tests. Its
// own lines begin with "@" (the log also goes to standard output): the
// first instance prints "first <port>" and serves until it is killed (or 30 s
// pass); a later start prints "handed-over" and exits with 0; a failure
// prints "error: <chain>" and exits with 1. The hooks print "restored" and
// "scheme <param>". QUENOR_TEST_LOG_DIR names the application log folder,
// QUENOR_TEST_READY_AFTER_MS delays the ready mark, QUENOR_TEST_MIXED_PORT
// makes the PAC route active with that port.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "logging/logger.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "startup/singleton.hpp"

namespace {

void say(const std::string& line) {
  std::printf("@%s\n", line.c_str());
  std::fflush(stdout);
}

class PrintingHooks final : public server::ServerHooks {
 public:
  explicit PrintingHooks(std::uint16_t port) : port_(port) {}
  runtime::Task<std::optional<std::string>> pac_file_content() override { co_return std::nullopt; }
  runtime::Task<std::uint16_t> current_mixed_port() override { co_return port_; }
  void restore_window() override { say("restored"); }
  runtime::Task<void> resolve_scheme(std::string param) override {
    say("scheme " + param);
    co_return;
  }

 private:
  std::uint16_t port_;
};

long env_number(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value ? std::strtol(value, nullptr, 10) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* logs = std::getenv("QUENOR_TEST_LOG_DIR")) {
    logging::LoggerConfig config;
    config.level = brookwend::FilterLevel::Debug;
    config.app_dir = logs;
    config.sidecar_dir = std::string(logs) + "/sidecar";
    if (!logging::init(logging::global(), config).ok()) return 2;
  }
  auto built = runtime::Runtime::build();
  if (!built.ok()) return 2;
  auto handle = built->handle();
  std::optional<std::string> first_argument;
  if (argc > 1) first_argument = argv[1];
  long mixed_port = env_number("QUENOR_TEST_MIXED_PORT", 0);
  auto hooks = std::make_shared<PrintingHooks>(static_cast<std::uint16_t>(mixed_port));
  Result<bool> outcome = handle.block_on(server::app_init(hooks, first_argument));
  if (!outcome.ok()) {
    say("error: " + outcome.error().chain());
    return 1;
  }
  if (*outcome) {
    say("handed-over");
    return 0;
  }
  say("first " + std::to_string(*server::embedded_server_port()));
  if (mixed_port != 0) server::set_pac_active(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(env_number("QUENOR_TEST_READY_AFTER_MS", 0)));
  server::mark_app_ready();
  for (int i = 0; i < 300; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    logging::flush(logging::global());
  }
  return 0;
}
