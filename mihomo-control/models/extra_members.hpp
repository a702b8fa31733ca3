#pragma once

#include "json/value.hpp"

namespace mihomo {

// The members of a core object that its record does not name, kept with their
// JSON values so a newer core's fields reach the front end unchanged.
using ExtraMembers = json::JsonObject;

}  // namespace mihomo
