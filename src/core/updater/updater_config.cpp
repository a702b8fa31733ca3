/*
 * Keeps the updater's settings in one locked process-wide slot: configure replaces them, and
 * current_config hands out copies, filling the slot with the shipped defaults on first use if
 * nothing was set.
 */
#include "core/updater/updater_config.hpp"

#include <mutex>

#include "core/notify/handle.hpp"
#include "platform/update_target.hpp"

namespace updater {
namespace {

struct ConfigSlot {
  std::mutex lock;
  std::optional<UpdaterConfig> config;
  static ConfigSlot& global() {
    static ConfigSlot slot;
    return slot;
  }
};

}  // namespace

UpdaterConfig default_updater_config() {
  const app_context::AppConfig app = app_context::default_app_config();
  UpdaterConfig config;
  config.settings = app.updater;
  config.current_version = app.version;
  config.target = std::string(platform::update_target());
  config.end_client = [] { handle::Handle::global().request_exit(0); };
  return config;
}

void configure(UpdaterConfig config) {
  ConfigSlot& slot = ConfigSlot::global();
  std::lock_guard guard(slot.lock);
  slot.config = std::move(config);
}

UpdaterConfig current_config() {
  ConfigSlot& slot = ConfigSlot::global();
  std::lock_guard guard(slot.lock);
  // The slot's lock is held during this call and is not recursive, so default_updater_config must
  // not call configure or current_config.
  if (!slot.config) slot.config = default_updater_config();
  return *slot.config;
}

}  // namespace updater
