#pragma once

#include <cstdint>
#include <string>

#include "core/notify/events.hpp"
#include "record/record.hpp"

namespace notify {

// The status code of a notice the front end shows; the code is the wire form.
enum class NoticeStatus : std::uint8_t {
  ImportSubUrlOk,
  ImportSubUrlError,
  SetConfigError,
  CoreStartError,
  ServiceCoreRepairRequired,
  ServiceCoreAppDataNotOwned,
  ServiceCoreSidecarFallback,
  DnsOverrideAutoDisabled,
  EnhanceDiscardedKeys,
  TunModeAutoDisabled,
  TunModeAutoDisableFailed,
  AppRestartCoreStopFailed,
  AppQuitCoreStopFailed,
  UpdateWithClashProxy,
  UpdateFailedEvenWithClash,
  ReactivateProfilesError,
  UpdateFailed,
  ConfigValidateBootError,
  ConfigValidateError,
  ConfigValidateProcessTerminated,
  ConfigValidateScriptError,
  ConfigValidateScriptSyntaxError,
  ConfigValidateScriptMissingMain,
  ConfigValidateFileNotFound,
  ConfigValidateYamlSyntaxError,
  ConfigValidateYamlReadError,
  ConfigValidateYamlMappingError,
  ConfigValidateMergeSyntaxError,
  ConfigValidateMergeMappingError,
  ConfigCoreChangeSuccess,
  ConfigCoreChangeError,
  MixedPortFallback,
  MixedPortFallbackError,
};
const record::EnumSpec<NoticeStatus>& record_enum(NoticeStatus);

}  // namespace notify

namespace notification {

// {"uid": ...} of the two profile-update events.
struct ProfileUpdatePayload {
  std::string uid;
  static const record::Table<ProfileUpdatePayload>& record_table();
};

}  // namespace notification
