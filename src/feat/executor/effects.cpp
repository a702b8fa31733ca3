/*
 * Turns a settings patch into the follow-up work it calls for. The collector looks at which
 * optional fields are present, gathers the matching effects in a std::set and raises a separate
 * flag for the backup schedule; the executor later walks that set. Because the set sorts by
 * enumerator code and holds no duplicates, the order of the add calls has no bearing on the order
 * of the work.
 */
#include "feat/executor/effects.hpp"

#include <initializer_list>

namespace effects {

std::string_view debug_name(ConfigEffect effect) {
  switch (effect) {
    case ConfigEffect::RestartCore:
      return "RestartCore";
    case ConfigEffect::ApplyCoreConfig:
      return "ApplyCoreConfig";
    case ConfigEffect::UpdateAutoLaunch:
      return "UpdateAutoLaunch";
    case ConfigEffect::UpdateLanguage:
      return "UpdateLanguage";
    case ConfigEffect::UpdateSystemProxy:
      return "UpdateSystemProxy";
    case ConfigEffect::UpdateHotkeys:
      return "UpdateHotkeys";
    case ConfigEffect::RefreshTrayMenu:
      return "RefreshTrayMenu";
    case ConfigEffect::RefreshTrayIcon:
      return "RefreshTrayIcon";
    case ConfigEffect::RefreshTrayTooltip:
      return "RefreshTrayTooltip";
    case ConfigEffect::UpdateTrayClickAction:
      return "UpdateTrayClickAction";
    case ConfigEffect::UpdateLightweightMode:
      return "UpdateLightweightMode";
    case ConfigEffect::UpdateLogLevel:
      return "UpdateLogLevel";
    case ConfigEffect::UpdateLogFileLimits:
      return "UpdateLogFileLimits";
  }
  // Reached only for a value outside the enumerators. The switch has no default label, so
  // compilers can warn when a new enumerator lacks its case.
  return "RestartCore";
}

EffectPlan collect_from_settings_patch(const IKestrin& patch) {
  using E = ConfigEffect;
  EffectPlan plan;
  // Rules may overlap: a patch with both language and enable_system_proxy names RefreshTrayMenu
  // twice, yet the set keeps one entry and the menu is rebuilt once.
  auto add = [&plan](bool set, std::initializer_list<E> kinds) {
    if (set) plan.effects.insert(kinds);
  };
  const IKestrin& p = patch;
  add(p.app_log_level.has_value(), {E::UpdateLogLevel});
  add(p.app_log_max_size.has_value() || p.app_log_max_count.has_value(), {E::UpdateLogFileLimits});
  add(p.language.has_value(), {E::UpdateLanguage, E::RefreshTrayMenu, E::RefreshTrayTooltip});
  add(p.tray_event.has_value(), {E::UpdateTrayClickAction});
  add(p.common_tray_icon || p.sysproxy_tray_icon || p.tun_tray_icon, {E::RefreshTrayIcon});
  add(p.enable_tun_mode.has_value(),
      {E::ApplyCoreConfig, E::RefreshTrayMenu, E::RefreshTrayIcon, E::RefreshTrayTooltip});
  add(p.enable_auto_launch.has_value(), {E::UpdateAutoLaunch});
  add(p.enable_system_proxy.has_value(),
      {E::UpdateSystemProxy, E::RefreshTrayMenu, E::RefreshTrayIcon, E::RefreshTrayTooltip});
  add(p.enable_proxy_guard || p.use_default_bypass || p.system_proxy_bypass || p.proxy_guard_duration ||
          p.proxy_auto_config || p.pac_file_content || p.proxy_host,
      {E::UpdateSystemProxy});
  add(p.hotkeys.has_value(), {E::UpdateHotkeys, E::RefreshTrayMenu});
  // Next to enable_tun_mode the plan holds RestartCore (0) and ApplyCoreConfig (1), so the restart
  // runs first and a reload follows it.
  add(p.kestrin_mixed_port || p.kestrin_socks_port || p.kestrin_socks_enabled || p.kestrin_port ||
          p.kestrin_http_enabled || p.enable_external_controller,
      {E::RestartCore});
  add(p.tray_proxy_groups_display_mode || p.tray_inline_outbound_modes, {E::RefreshTrayMenu});
  add(p.enable_auto_light_weight_mode.has_value(), {E::UpdateLightweightMode});
  // Kept out of the set because the executor refreshes the schedule after the commit, from
  // committed values.
  plan.backup_schedule_changed =
      p.enable_auto_backup_schedule || p.auto_backup_interval_hours || p.auto_backup_on_change;
  return plan;
}

}  // namespace effects
