#include <cstdio>
#include <exception>
#include <string>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/data_dir.hpp"
#include "app/pipeline.hpp"
#include "feat/window/window_state.hpp"
#include "logging/log.hpp"
#include "platform/known_folders.hpp"
#include "platform/url_scheme.hpp"
#include "startup/local_server.hpp"
#include "utils/dirs.hpp"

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

namespace app_init {

constexpr std::string_view kLogModule = "app_lib::app_init";

// Windows built from here on come back with the size, place and state they
// had when they were last closed or the application last exited.
void setup_window_state(runtime::RuntimeHandle& runtime) {
  QN_LOG_DEBUG(LogCategory::Setup, "初始化窗口状态管理...");
  Result<std::filesystem::path> home = dirs::app_home_dir();
  if (!home) {
    QN_LOG_ERROR(LogCategory::Setup, "Failed to setup window state: {}", home.error());
    return;
  }
  window_state::install(
      window_state::WindowStateStore::open(*home / window_state::kFileName, window_state::kAllFlags, runtime));
}

}  // namespace app_init

// Links of the client's own schemes open in this program: the registration
// follows the program wherever it was started from, for this user only.
Result<platform::SchemeRegistration> register_link_scheme(const std::string& scheme, const std::string& name) {
  QN_TRY(std::filesystem::path program, platform::current_exe_path());
  return platform::register_url_scheme({scheme, name, program});
}

// A start goes on without the registration.
void register_link_schemes(const app_context::AppConfig& config) {
  for (const std::string& scheme : config.deep_link_schemes) {
    Result<platform::SchemeRegistration> registered = register_link_scheme(scheme, config.product_name);
    if (!registered.ok()) {
      QN_LOG_WARN(LogCategory::Setup, "Failed to register the {} link scheme: {:#}", scheme, registered.error());
      continue;
    }
    if (*registered == platform::SchemeRegistration::Written) {
      QN_LOG_DEBUG(LogCategory::Setup, "registered the {} link scheme for this user", scheme);
    }
  }
}

void pre_init(runtime::RuntimeHandle& runtime, const app_context::AppConfig& config) {
  Status prepared = runtime.block_on(resolve::prepare_data_dir_and_logger());
  if (!prepared.ok()) QN_LOG_ERROR(LogCategory::Setup, "Failed to init work dir/logger: {:#}", prepared.error());
  QN_LOG_DEBUG(LogCategory::Setup, "开始应用初始化...");
  register_link_schemes(config);
  app_init::setup_window_state(runtime);
}

void window_core(runtime::RuntimeHandle& runtime, std::shared_ptr<Desktop> desktop) {
  runtime.spawn([desktop]() -> runtime::Task<void> { co_await resolve::init_pipeline(desktop); });
  runtime.spawn([]() -> runtime::Task<void> {
    auto embed = [] { server::embed_server(); };
    co_await runtime::spawn_blocking(std::move(embed));
  });
}

}  // namespace

void setup_hook(runtime::RuntimeHandle runtime, std::shared_ptr<Desktop> desktop,
                std::shared_ptr<const app_context::AppContext> context) {
  guarded_stage("pre-init", [&] { pre_init(runtime, context->config); });
  guarded_stage("window-core", [&] { window_core(runtime, desktop); });
}

}  // namespace app
