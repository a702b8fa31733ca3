#pragma once

#include "declare/registry.hpp"
#include "declare/text_type.hpp"

// The result forms of the command signatures.
namespace ipc {

inline declare::DataType text_of(declare::TypeRegistry& registry) { return declare::text_reference(registry); }
// ok T / error `CommandFailure`, and ok T / error text.
declare::DataType result_or_failure(declare::TypeRegistry& registry, declare::DataType ok);
declare::DataType result_or_text(declare::TypeRegistry& registry, declare::DataType ok);

}  // namespace ipc
