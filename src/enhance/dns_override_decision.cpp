/*
 * Settles once per build whether the DNS override applies, and keeps the inputs next to the
 * verdict for later comparison.
 */
#include "enhance/dns_override_decision.hpp"

#include <utility>

namespace enhance {

DnsOverrideDecision DnsOverrideDecision::make(TriStr profile_uid, std::optional<std::string> digest, bool enabled,
                                              std::optional<std::string> confirmation) {
  // Worked out before the moves below empty both strings. With digest "a" and confirmation "b" the
  // override stays off; without a digest the confirmation does not matter.
  bool apply = enabled && (!digest || (confirmation && *confirmation == *digest));
  return DnsOverrideDecision{std::move(digest), std::move(confirmation), std::move(profile_uid), apply, enabled};
}

}  // namespace enhance
