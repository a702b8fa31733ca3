#pragma once

#include "core/validate/outcome.hpp"
#include "declare/data_type.hpp"
#include "declare/registry.hpp"
#include "ipc/answer.hpp"

namespace cmd::profile {

// The outcome as the reply's JSON value.
ipc::Answer outcome_answer(const ::validate::ValidationOutcome& outcome);
// A command that answers a ValidationOutcome or a CommandFailure.
declare::DataType outcome_or_failure(declare::TypeRegistry& registry);

}  // namespace cmd::profile
