#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "record/record.hpp"

namespace notification {

// The last sidecar failure with its revision. A removal has a revision too,
// so a delayed read cannot restore a resolved failure.
struct SidecarFailureSnapshot {
  std::uint64_t revision = 0;
  std::optional<std::string> detail;
  static const record::Table<SidecarFailureSnapshot>& record_table();
  bool operator==(const SidecarFailureSnapshot&) const = default;
};

// The process-wide sidecar-failure slot; changes are announced with
// "kestrin://pending-failures-changed" after the lock is released.
class SidecarFailureSlot {
 public:
  static SidecarFailureSlot& global();

  void set(std::string detail);
  // Moves the revision only when a detail was stored.
  void clear();
  SidecarFailureSnapshot snapshot() const;

 private:
  mutable std::mutex lock_;
  SidecarFailureSnapshot state_;
};

void set_sidecar_failure(std::string detail);
void clear_sidecar_failure();
SidecarFailureSnapshot sidecar_failure_snapshot();

}  // namespace notification
