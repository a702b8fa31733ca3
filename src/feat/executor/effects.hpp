#pragma once

#include <cstdint>
#include <set>
#include <string_view>

#include "config/kestrin/kestrin.hpp"

namespace effects {

// What a settings patch calls for besides the new record; run in ascending
// code order.
enum class ConfigEffect : std::uint8_t {
  RestartCore = 0,
  ApplyCoreConfig = 1,
  UpdateAutoLaunch = 2,
  UpdateLanguage = 3,
  UpdateSystemProxy = 4,
  UpdateHotkeys = 5,
  RefreshTrayMenu = 6,
  RefreshTrayIcon = 7,
  RefreshTrayTooltip = 8,
  UpdateTrayClickAction = 9,
  UpdateLightweightMode = 10,
  UpdateLogLevel = 11,
  UpdateLogFileLimits = 12,
};
std::string_view debug_name(ConfigEffect effect);

struct EffectPlan {
  std::set<ConfigEffect> effects;
  bool backup_schedule_changed = false;
};

// The effects of the keys a patch sets, whatever their values.
EffectPlan collect_from_settings_patch(const IKestrin& patch);

}  // namespace effects
