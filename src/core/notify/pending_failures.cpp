/*
 * Keeps the table of unresolved system-proxy failures, keyed by code, and tells the front end when
 * it changes. record() adds or replaces an entry, while resolve() and clear_guard_failures()
 * choose a predicate and leave the removal to remove_if(). The map and the sequence counter share
 * one mutex, and the change event goes out after it is released, so a sink may call list() at
 * once. The free functions at the end forward to the global table.
 */
#include "core/notify/pending_failures.hpp"

#include <algorithm>

#include "core/notify/handle.hpp"

namespace notification {
namespace {

constexpr std::string_view kModule = "app_lib::core::notify::notification";

// The event carries no data; a receiver has to read the table to learn what changed. Call it
// without holding lock_, because the sink runs inside this call and may read the table.
void announce_change() { handle::Handle::global().emit_event(handle::PendingFailuresChanged{}); }

// Tells a user-facing switch on or off from restore and guard, for the rule in record().
bool is_toggle(FailedOperation operation) {
  return operation == FailedOperation::SystemProxyEnable || operation == FailedOperation::SystemProxyDisable;
}

}  // namespace

// Only the argument's type matters, not its value; the returned spec covers all four operations.
const record::EnumSpec<FailedOperation>& record_enum(FailedOperation) {
  using O = FailedOperation;
  static const record::EnumSpec<FailedOperation> spec{
      {.name = "FailedOperation", .module_path = kModule, .doc = {" Operation associated with a pending failure."}},
      {{O::SystemProxyEnable, "systemProxyEnable", {}, "SystemProxyEnable"},
       {O::SystemProxyDisable, "systemProxyDisable", {}, "SystemProxyDisable"},
       {O::SystemProxyRestore, "systemProxyRestore", {}, "SystemProxyRestore"},
       {O::SystemProxyGuard, "systemProxyGuard", {}, "SystemProxyGuard"}}};
  return spec;
}

const record::Table<PendingFailure>& PendingFailure::record_table() {
  using T = PendingFailure;
  using record::field;
  static const record::Table<T> table{
      {.name = "PendingFailure",
       .module_path = kModule,
       .doc = {" Latest unresolved failure for one stable code."},
       .rename_all = "camelCase"},
      {field<&T::code>("code", {.doc = " Stable code used as the table key."}),
       field<&T::detail>("detail", {.doc = " Full diagnostic context chain."}), field<&T::operation>("operation"),
       field<&T::sequence>("sequence", {.doc = " Monotonic identity for repeated failures under the same code."})}};
  return table;
}

PendingFailures& PendingFailures::global() {
  static PendingFailures table;
  return table;
}

// Announces on every call, even when the same failure is stored again, because the sequence is new
// each time.
void PendingFailures::record(FailedOperation operation, std::string code, std::string detail) {
  {
    std::lock_guard guard(lock_);
    // Raised for replacements too, so a repeated failure gets a new identity and moves to the end
    // of list().
    ++sequence_;
    auto existing = entries_.find(code);
    // Example: code X is stored with SystemProxyEnable, then a restore fails under X. The entry
    // takes the new detail and sequence but stays SystemProxyEnable, so a later successful restore
    // does not remove it, while a successful enable or disable does.
    if (existing != entries_.end() && operation == FailedOperation::SystemProxyRestore &&
        is_toggle(existing->second.operation)) {
      operation = existing->second.operation;
    }
    // The entry copies the code first; only afterwards is the string moved into the map as its
    // key.
    PendingFailure entry{code, std::move(detail), operation, sequence_};
    entries_.insert_or_assign(std::move(code), std::move(entry));
  }
  announce_change();
}

// The predicate sees only the stored operation and runs under the lock, so it must not call back
// into this table. When nothing matches, no event is sent.
template <class Pred>
void PendingFailures::remove_if(Pred pred) {
  std::size_t removed = 0;
  {
    std::lock_guard guard(lock_);
    removed = std::erase_if(entries_, [&](const auto& item) { return pred(item.second.operation); });
  }
  if (removed > 0) announce_change();
}

void PendingFailures::resolve(FailedOperation succeeded) {
  switch (succeeded) {
    case FailedOperation::SystemProxyEnable:
    case FailedOperation::SystemProxyDisable:
      // One successful switch settles failures of either direction as well as restores. Guard
      // failures stay until clear_guard_failures() is called.
      return remove_if([](FailedOperation stored) { return stored != FailedOperation::SystemProxyGuard; });
    case FailedOperation::SystemProxyRestore:
      return remove_if([](FailedOperation stored) { return stored == FailedOperation::SystemProxyRestore; });
    case FailedOperation::SystemProxyGuard:
      return;
  }
}

void PendingFailures::clear_guard_failures() {
  remove_if([](FailedOperation stored) { return stored == FailedOperation::SystemProxyGuard; });
}

std::vector<PendingFailure> PendingFailures::list() const {
  std::vector<PendingFailure> out;
  {
    std::lock_guard guard(lock_);
    out.reserve(entries_.size());
    for (const auto& [code, entry] : entries_) out.push_back(entry);
  }
  // The map has no order of its own. Sequences are unique, so the order is fully determined, and
  // sorting the copy needs no lock.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.sequence < b.sequence; });
  return out;
}

bool PendingFailures::has(std::string_view code) const {
  std::lock_guard guard(lock_);
  // The map hashes std::string keys only, hence the temporary string.
  return entries_.contains(std::string(code));
}

void record_pending_failure(FailedOperation operation, std::string code, std::string detail) {
  PendingFailures::global().record(operation, std::move(code), std::move(detail));
}
void resolve_pending_failures(FailedOperation succeeded) { PendingFailures::global().resolve(succeeded); }
void clear_guard_failures() { PendingFailures::global().clear_guard_failures(); }
std::vector<PendingFailure> pending_failures() { return PendingFailures::global().list(); }
bool has_pending_failure(std::string_view code) { return PendingFailures::global().has(code); }

}  // namespace notification
