#include <fmt/format.h>

#include "brookwend/span.hpp"
#include "config/config.hpp"
#include "core/manager/core_manager.hpp"
#include "logging/log.hpp"

namespace manager {
namespace {

constexpr std::string_view kLogModule = "app_lib::core::manager::lifecycle";

std::optional<TriStr> set_clash_core(const Draft<IKestrin>& layer, std::optional<TriStr> value) {
  std::optional<TriStr> previous;
  layer.edit_draft([&](IKestrin& record) { previous = std::exchange(record.clash_core, std::move(value)); });
  layer.apply();
  return previous;
}

}  // namespace

runtime::Task<Status> CoreManager::restart_core_entry() {
  brookwend::Span span("restart_core", kLogModule, logging::Level::Info);
  QN_CO_TRY(UpdateGuard update, begin_update());
  std::shared_ptr<CoreLifecycle> core = lifecycle();
  co_return co_await core->restart_core_locked();
}

runtime::Task<Status> CoreManager::change_core(std::string name) {
  brookwend::Span span("change_core", kLogModule, logging::Level::Info);
  if (!IKestrin::is_known_clash_core(name)) co_return Error(fmt::format("invalid clash core: {}", name));
  const Config* config = co_await Config::global();
  const Draft<IKestrin>& layer = config->kestrin_layer();
  std::optional<TriStr> previous = set_clash_core(layer, TriStr(name));
  Status saved = co_await config->save_kestrin_committed();
  if (!saved.ok()) {
    set_clash_core(layer, std::move(previous));
    co_return saved;
  }
  co_return co_await update_config_expect_valid();
}

}  // namespace manager
