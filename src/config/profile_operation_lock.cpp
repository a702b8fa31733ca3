/*
 * Owns the single mutex that operation_lock hands out by reference.
 */
#include "config/profile_operation_lock.hpp"

namespace profiles {
namespace {

// Constant initialisation makes it usable before dynamic initialisers run.
constinit runtime::Mutex lock;

}  // namespace

runtime::Mutex& operation_lock() { return lock; }

}  // namespace profiles
