#pragma once

#include "core/notify/events.hpp"
#include "declare/registry.hpp"

// The declaration of every event the back end emits, for the front end's
// bindings; it lives with the run state, whose view one of them carries.
namespace declare {

// One field per event, renamed to the event's name, with its payload type.
template <>
struct Describe<handle::KestrinEventPayloads> {
  static NamedType header();
  static DataType build(TypeRegistry& registry);
};

}  // namespace declare
