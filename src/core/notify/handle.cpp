#include "core/notify/handle.hpp"

namespace handle {
namespace {

struct EventName {
  std::string_view operator()(const RefreshClashConfig&) const { return "kestrin://refresh-clash-config"; }
  std::string_view operator()(const RefreshKestrinConfig&) const { return "kestrin://refresh-kestrin-config"; }
  std::string_view operator()(const RefreshProfiles&) const { return "kestrin://refresh-profiles"; }
  std::string_view operator()(const RefreshProxyConfig&) const { return "kestrin://refresh-proxy-config"; }
  std::string_view operator()(const NoticeMessage&) const { return "kestrin://notice-message"; }
  std::string_view operator()(const RunStateChanged&) const { return "kestrin://run-state-changed"; }
};

}  // namespace

std::string_view event_name(const KestrinEventPayloads& event) { return std::visit(EventName{}, event); }

Handle& Handle::global() {
  static Handle handle;
  return handle;
}

void Handle::emit_event(KestrinEventPayloads event) const {
  if (is_exiting()) return;
  std::shared_ptr<const EventSink> sink;
  {
    std::lock_guard guard(lock_);
    sink = sink_;
  }
  if (sink && *sink) (*sink)(event);
}

void Handle::set_event_sink(EventSink sink) {
  auto installed = std::make_shared<const EventSink>(std::move(sink));
  std::lock_guard guard(lock_);
  sink_ = std::move(installed);
}

void Handle::set_mihomo(std::shared_ptr<mihomo::Mihomo> client) {
  std::lock_guard guard(lock_);
  mihomo_ = std::move(client);
}

std::shared_ptr<mihomo::Mihomo> Handle::mihomo() const {
  std::lock_guard guard(lock_);
  return mihomo_;
}

}  // namespace handle
