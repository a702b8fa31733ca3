#pragma once

#include <optional>
#include <string>
#include <variant>

#include "error/result.hpp"
#include "runtime/task.hpp"

// The per-profile switch of the user's DNS file. A profile with nameserver
// settings of its own needs the user's confirmation first, bound to the
// digest of exactly those settings:
//
//   set_dns_override(uid, true, nullopt)   -> ConfirmationRequired{digest}
//   set_dns_override(uid, true, digest)    -> Applied
namespace dns {

struct Applied {
  bool operator==(const Applied&) const = default;
};
struct ConfirmationRequired {
  std::string source;  // the digest to confirm
  bool operator==(const ConfirmationRequired&) const = default;
};
using DnsOverrideOutcome = std::variant<Applied, ConfirmationRequired>;

// Only for the current profile ("The active profile changed; retry the DNS
// setting" otherwise). Stores the preference in the settings, regenerates and
// applies the runtime configuration with it, commits and saves kestrin.yaml.
runtime::Task<Result<DnsOverrideOutcome>> set_dns_override(std::string profile_uid, bool enabled,
                                                           std::optional<std::string> confirmation);

}  // namespace dns
