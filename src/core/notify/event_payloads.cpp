/*
 * Describes the notice status codes and the profile-update payload to the record library, as
 * static data without further logic. Each of the two functions hands out a reference to one
 * description that is built on its first call and shared by later callers. The enum description
 * pairs each enumerator with its wire code and its own name, while the struct description binds a
 * JSON key to a data member.
 */
#include "core/notify/event_payloads.hpp"

namespace notify {

// The parameter has no name because its value is never read; its type alone selects the overload.
// Any NoticeStatus therefore yields the whole table, not the row of that value. An unqualified
// call finds the function through the namespace of its argument, so it has to stay in the
// namespace of the enum.
const record::EnumSpec<NoticeStatus>& record_enum(NoticeStatus) {
  using N = NoticeStatus;
  // One row per enumerator, in the order of the declaration. The compiler does not notice an
  // enumerator without a row, so a new status has to be added in both places. The wire codes can't
  // be derived from the names by one rule: ConfigValidateBootError becomes
  // "config_validate::boot_error" with a group prefix, while UpdateFailed becomes plain
  // "update_failed".
  static const record::EnumSpec<NoticeStatus> spec{
      {.name = "NoticeStatus", .module_path = "app_lib::core::notify"},
      {{N::ImportSubUrlOk, "import_sub_url::ok", {}, "ImportSubUrlOk"},
       {N::ImportSubUrlError, "import_sub_url::error", {}, "ImportSubUrlError"},
       {N::SetConfigError, "set_config::error", {}, "SetConfigError"},
       {N::CoreStartError, "core_start::error", {}, "CoreStartError"},
       {N::ServiceCoreRepairRequired, "service_core::repair_required", {}, "ServiceCoreRepairRequired"},
       {N::ServiceCoreAppDataNotOwned, "service_core::app_data_not_owned", {}, "ServiceCoreAppDataNotOwned"},
       {N::ServiceCoreSidecarFallback, "service_core::sidecar_fallback", {}, "ServiceCoreSidecarFallback"},
       {N::DnsOverrideAutoDisabled, "dns_override::auto_disabled", {}, "DnsOverrideAutoDisabled"},
       {N::EnhanceDiscardedKeys, "enhance::discarded_keys", {}, "EnhanceDiscardedKeys"},
       {N::TunModeAutoDisabled, "tun_mode::auto_disabled", {}, "TunModeAutoDisabled"},
       {N::TunModeAutoDisableFailed, "tun_mode::auto_disable_failed", {}, "TunModeAutoDisableFailed"},
       {N::AppRestartCoreStopFailed, "app_restart::core_stop_failed", {}, "AppRestartCoreStopFailed"},
       {N::AppQuitCoreStopFailed, "app_quit::core_stop_failed", {}, "AppQuitCoreStopFailed"},
       {N::UpdateWithClashProxy, "update_with_clash_proxy", {}, "UpdateWithClashProxy"},
       {N::UpdateFailedEvenWithClash, "update_failed_even_with_clash", {}, "UpdateFailedEvenWithClash"},
       {N::ReactivateProfilesError, "reactivate_profiles::error", {}, "ReactivateProfilesError"},
       {N::UpdateFailed, "update_failed", {}, "UpdateFailed"},
       {N::ConfigValidateBootError, "config_validate::boot_error", {}, "ConfigValidateBootError"},
       {N::ConfigValidateError, "config_validate::error", {}, "ConfigValidateError"},
       {N::ConfigValidateProcessTerminated,
        "config_validate::process_terminated",
        {},
        "ConfigValidateProcessTerminated"},
       {N::ConfigValidateScriptError, "config_validate::script_error", {}, "ConfigValidateScriptError"},
       {N::ConfigValidateScriptSyntaxError,
        "config_validate::script_syntax_error",
        {},
        "ConfigValidateScriptSyntaxError"},
       {N::ConfigValidateScriptMissingMain,
        "config_validate::script_missing_main",
        {},
        "ConfigValidateScriptMissingMain"},
       {N::ConfigValidateFileNotFound, "config_validate::file_not_found", {}, "ConfigValidateFileNotFound"},
       {N::ConfigValidateYamlSyntaxError, "config_validate::yaml_syntax_error", {}, "ConfigValidateYamlSyntaxError"},
       {N::ConfigValidateYamlReadError, "config_validate::yaml_read_error", {}, "ConfigValidateYamlReadError"},
       {N::ConfigValidateYamlMappingError, "config_validate::yaml_mapping_error", {}, "ConfigValidateYamlMappingError"},
       {N::ConfigValidateMergeSyntaxError, "config_validate::merge_syntax_error", {}, "ConfigValidateMergeSyntaxError"},
       {N::ConfigValidateMergeMappingError,
        "config_validate::merge_mapping_error",
        {},
        "ConfigValidateMergeMappingError"},
       {N::ConfigCoreChangeSuccess, "config_core::change_success", {}, "ConfigCoreChangeSuccess"},
       {N::ConfigCoreChangeError, "config_core::change_error", {}, "ConfigCoreChangeError"},
       {N::MixedPortFallback, "mixed_port::fallback", {}, "MixedPortFallback"},
       {N::MixedPortFallbackError, "mixed_port::fallback_error", {}, "MixedPortFallbackError"}}};
  // Returning a reference is sound because the static outlives the call; its initialisation runs
  // once even when several threads arrive together.
  return spec;
}

}  // namespace notify

namespace notification {

// The handle code writes the same {"uid": ...} object by hand for the started and completed
// events, so a change of the key or a new field has to be made there as well.
const record::Table<ProfileUpdatePayload>& ProfileUpdatePayload::record_table() {
  using T = ProfileUpdatePayload;
  // The member pointer is checked at compile time, but the key is a separate string: renaming the
  // member leaves the JSON key as it is.
  static const record::Table<T> table{
      {.name = "ProfileUpdatePayload", .module_path = "app_lib::core::notify::notification"},
      {record::field<&T::uid>("uid")}};
  return table;
}

}  // namespace notification
