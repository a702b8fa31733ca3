#include <cstdio>
#include <exception>
#include <string>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/data_dir.hpp"
#include "app/pipeline.hpp"
#include "logging/log.hpp"
#include "startup/local_server.hpp"

namespace app {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib";

// A stage that fails is reported and start-up goes on without the rest of it.
template <class F>
void guarded_stage(std::string_view stage, F body) {
  std::string message;
  try {
    body();
    return;
  } catch (const std::exception& failure) {
    message = failure.what();
  } catch (...) {
    message = "unknown panic payload";
  }
  std::fputs(
      fmt::format("[tarnwell] panic during app setup ({}), continuing in degraded mode: {}\n", stage, message).c_str(),
      stderr);
  QN_LOG_ERROR(LogCategory::Setup, "setup 阶段 panic（{}）—— 降级继续启动: {}", stage, message);
}

void pre_init(runtime::RuntimeHandle& runtime) {
  Status prepared = runtime.block_on(resolve::prepare_data_dir_and_logger());
  if (!prepared.ok()) QN_LOG_ERROR(LogCategory::Setup, "Failed to init work dir/logger: {:#}", prepared.error());
  QN_LOG_DEBUG(LogCategory::Setup, "开始应用初始化...");
}

void window_core(runtime::RuntimeHandle& runtime, std::shared_ptr<Desktop> desktop) {
  runtime.spawn([desktop]() -> runtime::Task<void> { co_await resolve::init_pipeline(desktop); });
  runtime.spawn([]() -> runtime::Task<void> {
    auto embed = [] { server::embed_server(); };
    co_await runtime::spawn_blocking(std::move(embed));
  });
}

}  // namespace

void setup_hook(runtime::RuntimeHandle runtime, std::shared_ptr<Desktop> desktop) {
  guarded_stage("pre-init", [&] { pre_init(runtime); });
  guarded_stage("window-core", [&] { window_core(runtime, desktop); });
}

}  // namespace app
