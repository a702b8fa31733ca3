#pragma once

#include <optional>
#include <string>

#include <quickjs.h>

#include "profile_script/owned_value.hpp"

namespace profile_script {

// Turns what main returned into the value it stands for once the run's jobs
// are done: a promise (an async main) stands for the value it was fulfilled
// with. The text of why there is no such value when the promise was rejected
// or never settled; the value is then left as it was.
std::optional<std::string> settle_main_value(JSContext* cx, engine::OwnedValue& value);

}  // namespace profile_script
