#pragma once

#include <optional>
#include <string>

namespace manager {

// Why no core runs, kept until a core starts again.
struct CoreFailure {
  enum class Kind { StartFailed, ServiceCoreStopped };
  Kind kind = Kind::StartFailed;
  std::string detail;

  // {"kind":"startFailed","detail":"..."}
  std::string to_json() const;
  bool operator==(const CoreFailure&) const = default;
};

// null for none.
std::string core_failure_json(const std::optional<CoreFailure>& failure);

}  // namespace manager
