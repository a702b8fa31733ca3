#pragma once

#include <memory>

#include "error/result.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "mihomo-control/client/settings.hpp"
#include "runtime/runtime_handle.hpp"

namespace mihomo {

// The plugin's set-up: builds the first client state from the settings (its
// HTTP client included; a failure fails the set-up) and starts the stream
// monitor, which traces the open stream ids once a second while the client
// lives. The result is the managed object every command shares.
Result<std::shared_ptr<Mihomo>> plugin_setup(MihomoConfig config, const runtime::RuntimeHandle& runtime);

}  // namespace mihomo
