#pragma once

#include <string>
#include <string_view>

#include "error/error.hpp"

// Payload of the error a transaction gets when one of its layers is already
// held by another transaction.
struct LayerBusyError {
  std::string layer;
};

// Payload of the error an optimistic change gets when the committed record was
// replaced while the change ran.
struct OptimisticLockError {};

Error layer_busy_error(std::string_view layer);
Error optimistic_lock_error();
