#include "core/runstate/event_declaration.hpp"

#include "core/notify/event_payloads.hpp"
#include "core/runstate/declared_types.hpp"
#include "declare/text_type.hpp"

namespace declare {
namespace {

FieldDeclaration event(std::string key, std::string_view event_name, DataType payload) {
  FieldDeclaration f = field(std::move(key), std::move(payload));
  set_attribute(f.attributes, attr::kRenameSerialize, std::string(event_name));
  set_attribute(f.attributes, attr::kRenameDeserialize, std::string(event_name));
  return f;
}

}  // namespace

NamedType Describe<handle::KestrinEventPayloads>::header() {
  NamedType type;
  type.name = "KestrinEventPayloads";
  type.module_path = "app_lib::core::notify::notification";
  return type;
}

DataType Describe<handle::KestrinEventPayloads>::build(TypeRegistry& registry) {
  const DataType text = text_reference(registry);
  const DataType profile_update = registry.reference_of<notification::ProfileUpdatePayload>();
  return named_struct({
      event("refresh_clash", "kestrin://refresh-clash-config", unit()),
      event("refresh_kestrin", "kestrin://refresh-kestrin-config", unit()),
      event("refresh_profiles", "kestrin://refresh-profiles", unit()),
      event("refresh_proxy", "kestrin://refresh-proxy-config", unit()),
      event("notice", "kestrin://notice-message", tuple({registry.reference_of<notify::NoticeStatus>(), text})),
      event("profile_changed", "profile-changed", text),
      event("timer_updated", "kestrin://timer-updated", text),
      event("profile_started", "profile-update-started", profile_update),
      event("profile_completed", "profile-update-completed", profile_update),
      event("run_state", "kestrin://run-state-changed", registry.reference_of<runstate::RunStateView>()),
      event("pending_failures", "kestrin://pending-failures-changed", unit()),
  });
}

}  // namespace declare
