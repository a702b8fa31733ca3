/*
 * Runs the enhancement first and touches the runtime draft only if it succeeds, replacing the
 * whole record so that no field of the old one survives.
 */
#include "core/manager/runtime_generation.hpp"

#include <utility>

#include "config/config.hpp"
#include "enhance/enhance.hpp"

namespace manager {

runtime::Task<Status> generate_runtime(const IProfiles& profiles) {
  QN_CO_TRY(enhance::EnhanceResult built, co_await enhance::enhance(profiles));
  Draft<IRuntime> runtime_layer = co_await Config::runtime();
  runtime_layer.edit_draft([&](IRuntime& record) {
    IRuntime fresh;
    fresh.config = std::move(built.config);
    record = std::move(fresh);
  });
  co_return Status{};
}

}  // namespace manager
