/*
 * Keeps one optional owner session for the whole process behind a mutex; readers get copies, so a
 * proof they hold outlives a later replacement or clear.
 */
#include "core/service/owner_session.hpp"

#include <utility>

namespace service {
namespace {

std::mutex slot_lock;
std::optional<OwnerSession> slot;

}  // namespace

std::optional<OwnerSession> stored_owner_session() {
  std::lock_guard guard(slot_lock);
  return slot;
}

Result<std::shared_ptr<const OwnerSessionProof>> owner_session() {
  std::lock_guard guard(slot_lock);
  if (!slot) return Error("service owner session is not active");
  return slot->session;
}

bool owner_session_active() {
  std::lock_guard guard(slot_lock);
  return slot && slot->supports_staging;
}

void store_owner_session(OwnerSession session) {
  // Declared before the guard so that it is destroyed after the unlock; the replaced session is
  // then released outside the lock.
  std::optional<OwnerSession> old;
  std::lock_guard guard(slot_lock);
  old = std::exchange(slot, std::move(session));
}

void clear_owner_session() {
  std::optional<OwnerSession> old;
  std::lock_guard guard(slot_lock);
  old = std::exchange(slot, std::nullopt);
}

}  // namespace service
