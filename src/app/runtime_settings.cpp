#include "app/runtime_settings.hpp"

#include "platform/system_facts.hpp"

namespace app {

// Processors outside the process's affinity would only add idle workers;
// an unknown count (0) gives one worker.
runtime::RuntimeOptions runtime_settings() { return {platform::usable_processors().value_or(0)}; }

}  // namespace app
