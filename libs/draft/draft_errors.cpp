/*
 * Builds the errors for a refused layer and for a lost optimistic change, pairing readable text
 * with a typed payload.
 */
#include "draft/draft_errors.hpp"

#include <fmt/format.h>

Error layer_busy_error(std::string_view layer) {
  return Error(fmt::format("configuration layer {} is being changed elsewhere", layer))
      .with(LayerBusyError{std::string(layer)});
}

Error optimistic_lock_error() {
  return Error("Optimistic lock failed: Committed data has changed during async operation").with(OptimisticLockError{});
}
