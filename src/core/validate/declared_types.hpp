#pragma once

#include "core/validate/outcome.hpp"
#include "declare/registry.hpp"

// The front end's declarations of the check outcome: a union of the nine
// kind texts, of the two skip reasons, and of the four outcome shapes told
// apart by "status".
namespace declare {

template <>
struct Describe<validate::ValidationErrorKind> {
  static NamedType header();
  static DataType build(TypeRegistry& registry);
};

template <>
struct Describe<validate::ValidationSkipReason> {
  static NamedType header();
  static DataType build(TypeRegistry& registry);
};

template <>
struct Describe<validate::ValidationOutcome> {
  static NamedType header();
  static DataType build(TypeRegistry& registry);
};

}  // namespace declare
