#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/notify/failed_operation.hpp"
#include "record/record.hpp"

namespace notification {

// The latest unresolved failure for one stable code.
struct PendingFailure {
  std::string code;
  std::string detail;  // the full context chain
  FailedOperation operation = FailedOperation::SystemProxyRestore;
  std::uint64_t sequence = 0;
  static const record::Table<PendingFailure>& record_table();
  bool operator==(const PendingFailure&) const = default;
};

// The process-wide table of pending failures, one entry per code. Every
// change that the front end should see is announced with
// "kestrin://pending-failures-changed" after the lock is released.
//
//   PendingFailures::global().record(FailedOperation::SystemProxyEnable, "SYSPROXY_CORE_NOT_READY", detail);
//   auto listed = PendingFailures::global().list();  // oldest first
class PendingFailures {
 public:
  static PendingFailures& global();

  // Stores the entry of `code` over any older one, with the next sequence;
  // a restore keeps the enable or disable operation it supersedes.
  void record(FailedOperation operation, std::string code, std::string detail);
  // Removes what a success of `operation` resolves: enable and disable
  // everything but guard failures, restore only restore failures, guard none.
  void resolve(FailedOperation succeeded);
  void clear_guard_failures();
  // Every entry, sorted by sequence.
  std::vector<PendingFailure> list() const;
  bool has(std::string_view code) const;

 private:
  template <class Pred>
  void remove_if(Pred pred);

  mutable std::mutex lock_;
  std::unordered_map<std::string, PendingFailure> entries_;
  std::uint64_t sequence_ = 0;
};

void record_pending_failure(FailedOperation operation, std::string code, std::string detail);
void resolve_pending_failures(FailedOperation succeeded);
void clear_guard_failures();
std::vector<PendingFailure> pending_failures();
bool has_pending_failure(std::string_view code);

}  // namespace notification
