#include "cmd/profile/outcome_reply.hpp"

#include "core/validate/declared_types.hpp"
#include "ipc/builtin_types.hpp"

namespace cmd::profile {

ipc::Answer outcome_answer(const ::validate::ValidationOutcome& outcome) {
  Result<std::string> json = outcome.to_json_string();
  if (!json.ok()) return ipc::reject_with(json.error().message());
  return ipc::resolve_json(std::move(json).value());
}

declare::DataType outcome_or_failure(declare::TypeRegistry& registry) {
  return ipc::result_or_failure(registry, registry.reference_of<::validate::ValidationOutcome>());
}

}  // namespace cmd::profile
