#pragma once

#include "core/runstate/core_failure.hpp"
#include "core/runstate/run_state.hpp"
#include "core/runstate/running_mode.hpp"
#include "declare/registry.hpp"

// The front end's declarations of the run-state view and of the recorded
// core failure; their JSON writers are the types' own.
namespace declare {

template <>
struct Describe<runstate::RunningMode> {
  static NamedType header();
  static DataType build(TypeRegistry& registry);
};
template <>
struct Describe<runstate::ServiceHealthKind> {
  static NamedType header();
  static DataType build(TypeRegistry& registry);
};
template <>
struct Describe<runstate::PendingAction> {
  static NamedType header();
  static DataType build(TypeRegistry& registry);
};
template <>
struct Describe<runstate::RunStateView> {
  static NamedType header();
  static DataType build(TypeRegistry& registry);
};
template <>
struct Describe<manager::CoreFailure> {
  static NamedType header();
  static DataType build(TypeRegistry& registry);
};

}  // namespace declare
