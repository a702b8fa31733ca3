#include "service-ipc/service_enums.hpp"

namespace tarnwell_service_ipc {
namespace {

template <class Kind>
Kind kind_at(std::size_t variant) {
  return static_cast<Kind>(variant);
}

void begin(json::Writer& w, const tagged::Spec& spec, std::size_t variant) {
  w.begin_object();
  w.key(spec.tag_key);
  w.string(spec.variants[variant].tag);
}

}  // namespace

const tagged::Spec& CoreAvailability::tagged_spec() {
  static const tagged::Spec spec{
      "CoreAvailability", "state", {{"ready", {}}, {"missing", {}}, {"rejected", {"reason"}}, {"digest_mismatch", {}}}};
  return spec;
}

void CoreAvailability::set(std::size_t variant, const tagged::Data& data) {
  kind = kind_at<Kind>(variant);
  reason.clear();
  if (kind == Kind::Rejected) data.get("reason", reason);
}

void CoreAvailability::write_tagged(json::Writer& w) const {
  begin(w, tagged_spec(), static_cast<std::size_t>(kind));
  if (kind == Kind::Rejected) {
    w.key("reason");
    w.string(reason);
  }
  w.end_object();
}

void CoreAvailability::write_json(std::string& out) const {
  json::Writer w(out);
  write_tagged(w);
}

const tagged::Spec& ProxyApplyOutcome::tagged_spec() {
  static const tagged::Spec spec{
      "ProxyApplyOutcome", "status", {{"not_requested", {}}, {"applied", {}}, {"direct_fallback", {"message"}}}};
  return spec;
}

void ProxyApplyOutcome::set(std::size_t variant, const tagged::Data& data) {
  kind = kind_at<Kind>(variant);
  message.clear();
  if (kind == Kind::DirectFallback) data.get("message", message);
}

void ProxyApplyOutcome::write_tagged(json::Writer& w) const {
  begin(w, tagged_spec(), static_cast<std::size_t>(kind));
  if (kind == Kind::DirectFallback) {
    w.key("message");
    w.string(message);
  }
  w.end_object();
}

const tagged::Spec& StageRejection::tagged_spec() {
  static const tagged::Spec spec{
      "StageRejection",
      "reason",
      {{"core_not_running", {}}, {"core_path_changed", {}}, {"runtime_unwritable", {"detail"}}, {"core_restarted", {}}},
      true};
  return spec;
}

void StageRejection::set(std::size_t variant, const tagged::Data& data) {
  kind = kind_at<Kind>(variant);
  detail.clear();
  if (kind == Kind::RuntimeUnwritable) data.get("detail", detail);
}

void StageRejection::write_tagged(json::Writer& w) const {
  begin(w, tagged_spec(), static_cast<std::size_t>(kind));
  if (kind == Kind::RuntimeUnwritable) {
    w.key("detail");
    w.string(detail);
  }
  w.end_object();
}

const tagged::Spec& StageRuntimeOutcome::tagged_spec() {
  static const tagged::Spec spec{
      "StageRuntimeOutcome", "outcome", {{"staged", {"config_path"}}, {"restart_required", {"reason"}}}};
  return spec;
}

void StageRuntimeOutcome::set(std::size_t variant, const tagged::Data& data) {
  kind = kind_at<Kind>(variant);
  config_path.clear();
  reason = {};
  if (kind == Kind::Staged) data.get("config_path", config_path);
  if (kind == Kind::RestartRequired) data.get("reason", reason);
}

void StageRuntimeOutcome::write_tagged(json::Writer& w) const {
  begin(w, tagged_spec(), static_cast<std::size_t>(kind));
  if (kind == Kind::Staged) {
    w.key("config_path");
    w.string(config_path);
  } else {
    w.key("reason");
    reason.write_tagged(w);
  }
  w.end_object();
}

const tagged::Spec& RuntimeFileOutcome::tagged_spec() {
  static const tagged::Spec spec{
      "RuntimeFileOutcome", "outcome", {{"chunk", {"hex", "len", "mtime_ns"}}, {"absent", {}}}};
  return spec;
}

void RuntimeFileOutcome::set(std::size_t variant, const tagged::Data& data) {
  kind = kind_at<Kind>(variant);
  hex.clear();
  len = 0;
  mtime_ns.reset();
  if (kind != Kind::Chunk) return;
  data.get("hex", hex);
  data.get("len", len);
  data.get("mtime_ns", mtime_ns);
}

void RuntimeFileOutcome::write_tagged(json::Writer& w) const {
  begin(w, tagged_spec(), static_cast<std::size_t>(kind));
  if (kind == Kind::Chunk) {
    w.key("hex");
    w.string(hex);
    w.key("len");
    w.u64(len);
    w.key("mtime_ns");
    json::Codec<std::optional<std::uint64_t>>::write(w, mtime_ns);
  }
  w.end_object();
}

const record::EnumSpec<ServiceLifecycleState>& record_enum(ServiceLifecycleState) {
  using S = ServiceLifecycleState;
  static const record::EnumSpec<S> spec({.name = "ServiceLifecycleState", .object_form = true},
                                        {{S::Starting, "Starting"},
                                         {S::Running, "Running"},
                                         {S::RecoveringCore, "RecoveringCore"},
                                         {S::RecoveringIpc, "RecoveringIpc"},
                                         {S::Fatal, "Fatal"}});
  return spec;
}

}  // namespace tarnwell_service_ipc
