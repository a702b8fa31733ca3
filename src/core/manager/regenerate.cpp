/*
 * Generates a new runtime configuration, from the given profiles snapshot if there is one, and
 * hands it to apply_config. A failed generation is reported as an invalid outcome, not as an
 * error.
 */
#include <utility>

#include "config/config.hpp"
#include "core/manager/core_manager.hpp"
#include "enhance/runtime_generation.hpp"

namespace manager {

runtime::Task<Result<ConfigUpdate>> CoreManager::regenerate_and_apply(std::optional<ProfilesSnapshot> profiles) {
  Draft<IRuntime> runtime_layer = co_await Config::runtime();
  // Begun before generation, so the early return below discards the draft; on success apply_config
  // takes the transaction over.
  QN_CO_TRY(auto transaction, DraftTransaction::begin({runtime_layer.layer()}));
  std::optional<Status> generated;
  if (profiles) {
    auto generating = runtime_gen::generate_from_profiles(**profiles);
    generated = co_await std::move(generating);
  } else {
    auto generating = runtime_gen::generate();
    generated = co_await std::move(generating);
  }
  if (!generated->ok()) {
    // The transaction's end drops whatever the generation left in the draft.
    std::string text = generated->error().chain();
    co_return ConfigUpdate{ValidationOutcome::invalid(std::move(text)), std::nullopt};
  }
  co_return co_await apply_config(std::move(transaction));
}

}  // namespace manager
