#include "app/data_dir.hpp"
#include "config/config.hpp"
#include "logging/log.hpp"
#include "logging/logger.hpp"
#include "runtime/runtime_handle.hpp"
#include "utils/dirs.hpp"

namespace logger {

runtime::Task<Status> start() {
  Draft<IKestrin> settings = co_await Config::kestrin();
  logging::LoggerConfig config;
  {
    auto latest = settings.latest();
    config.level = static_cast<brookwend::FilterLevel>(IKestrin::get_log_level(*latest));
    config.max_size_kib = latest->app_log_max_size.value_or(128);
    config.max_files = latest->app_log_max_count ? latest->app_log_max_count->value : 8;
  }
  QN_CO_TRY(config.app_dir, dirs::app_logs_dir());
  QN_CO_TRY(config.sidecar_dir, dirs::sidecar_log_dir());
  QN_CO_CHECK(logging::init(logging::global(), config));
  QN_CO_CHECK(logging::init_sidecar_logger(logging::global(), config));
  co_return Status{};
}

}  // namespace logger

namespace init {

runtime::Task<Status> setup_data_dir() {
  QN_CO_CHECK(co_await ensure_work_dirs());
  co_await sweep_stale_temp_files();
  QN_CO_CHECK(co_await create_missing_config_files());
  runtime::spawn([]() -> runtime::Task<void> { co_await log_cleanup_task(); });
  co_return Status{};
}

}  // namespace init

namespace resolve {
namespace {
using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::utils::resolve";
}  // namespace

runtime::Task<Status> prepare_data_dir_and_logger() {
  Status prepared = co_await init::setup_data_dir();
  if (!prepared.ok()) QN_LOG_FAILURE(LogCategory::Setup, prepared.error());
  QN_LOG_INFO(LogCategory::Setup, "Initializing logger");
  co_return co_await logger::start();
}

}  // namespace resolve
