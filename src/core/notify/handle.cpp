/*
 * Carries events from the back end to an installed sink and holds the shell objects that other
 * code shares. An event travels as a variant through emit_event; event_name and event_payload_json
 * later turn it into its wire name and JSON by visiting the variant. Setters replace a shared
 * pointer under one mutex, and readers copy that pointer out, so the object is used after the lock
 * is gone. The exit flag is atomic and stays outside that mutex.
 */
#include "core/notify/handle.hpp"

#include "core/notify/desktop_surface.hpp"
#include "json/writer.hpp"
#include "platform/notification.hpp"
#include "runtime/runtime_handle.hpp"

namespace handle {
namespace {

struct EventName {
  std::string_view operator()(const RefreshClashConfig&) const { return "kestrin://refresh-clash-config"; }
  std::string_view operator()(const RefreshKestrinConfig&) const { return "kestrin://refresh-kestrin-config"; }
  std::string_view operator()(const RefreshProfiles&) const { return "kestrin://refresh-profiles"; }
  std::string_view operator()(const RefreshProxyConfig&) const { return "kestrin://refresh-proxy-config"; }
  std::string_view operator()(const NoticeMessage&) const { return "kestrin://notice-message"; }
  std::string_view operator()(const ProfileChanged&) const { return "profile-changed"; }
  std::string_view operator()(const TimerUpdated&) const { return "kestrin://timer-updated"; }
  std::string_view operator()(const ProfileUpdateStarted&) const { return "profile-update-started"; }
  std::string_view operator()(const ProfileUpdateCompleted&) const { return "profile-update-completed"; }
  std::string_view operator()(const RunStateChanged&) const { return "kestrin://run-state-changed"; }
  std::string_view operator()(const PendingFailuresChanged&) const { return "kestrin://pending-failures-changed"; }
};

// Overload resolution prefers an exact non-template match over the template below. A new event
// that carries data needs its own overload, or it goes out as null.
struct PayloadJson {
  // The array is positional: status "update_failed" with message "timeout" gives
  // ["update_failed","timeout"].
  std::string operator()(const NoticeMessage& e) const {
    std::string out;
    json::Writer w(out);
    w.begin_array();
    w.string(e.status);
    w.string(e.message);
    w.end_array();
    return out;
  }
  std::string operator()(const ProfileChanged& e) const { return text(e.uid); }
  std::string operator()(const TimerUpdated& e) const { return text(e.uid); }
  std::string operator()(const ProfileUpdateStarted& e) const { return uid_object(e.uid); }
  std::string operator()(const ProfileUpdateCompleted& e) const { return uid_object(e.uid); }
  // The view is JSON already; passing it through text() would wrap it in quotes and turn the
  // object into a string.
  std::string operator()(const RunStateChanged& e) const { return e.view_json; }
  // Takes the events without fields, such as RefreshProfiles and PendingFailuresChanged.
  template <class Unit>
  std::string operator()(const Unit&) const {
    return "null";
  }

  // Yields a JSON string literal, quotes included: the uid p1 comes back as "p1", not as bare
  // text.
  static std::string text(std::string_view value) {
    std::string out;
    json::Writer(out).string(value);
    return out;
  }
  static std::string uid_object(std::string_view uid) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("uid");
    w.string(uid);
    w.end_object();
    return out;
  }
};

}  // namespace

std::string_view event_name(const KestrinEventPayloads& event) { return std::visit(EventName{}, event); }

std::string event_payload_json(const KestrinEventPayloads& event) { return std::visit(PayloadJson{}, event); }

Handle& Handle::global() {
  static Handle handle;
  return handle;
}

// The exit flag is tested first, so an event emitted during shutdown is dropped without touching
// the lock.
void Handle::emit_event(KestrinEventPayloads event) const {
  if (is_exiting()) return;
  std::shared_ptr<const EventSink> sink;
  {
    // Only the pointer is copied under the lock. The sink then runs unlocked and may call back
    // into this handle without a deadlock, and the copy keeps it alive if another thread installs
    // a new one meanwhile.
    std::lock_guard guard(lock_);
    sink = sink_;
  }
  // Both tests are needed: the pointer is null before the first install, while set_event_sink({})
  // stores a valid pointer to an empty function, and calling that would throw.
  if (sink && *sink) (*sink)(event);
}

void Handle::set_event_sink(EventSink sink) {
  // Allocated before the lock is taken, which keeps the locked section down to a pointer move.
  auto installed = std::make_shared<const EventSink>(std::move(sink));
  std::lock_guard guard(lock_);
  sink_ = std::move(installed);
}

void Handle::set_mihomo(std::shared_ptr<const mihomo::Mihomo> client) {
  std::lock_guard guard(lock_);
  mihomo_ = std::move(client);
}

std::shared_ptr<const mihomo::Mihomo> Handle::mihomo() const {
  std::lock_guard guard(lock_);
  return mihomo_;
}

void Handle::set_desktop(std::shared_ptr<desktop::DesktopSurface> surface) {
  std::lock_guard guard(lock_);
  desktop_ = std::move(surface);
}

std::shared_ptr<desktop::DesktopSurface> Handle::desktop() const {
  std::lock_guard guard(lock_);
  return desktop_;
}

runtime::Task<Status> Handle::notify_desktop(std::string title, std::string body) const {
  // The closure owns both strings, so it does not depend on references to the caller's text while
  // it waits for a thread.
  auto show = [title = std::move(title), body = std::move(body)] { return platform::show_notification(title, body); };
  co_return co_await runtime::spawn_blocking(std::move(show));
}

void Handle::notice_message(std::string_view status, std::string message) const {
  emit_event(NoticeMessage{std::string(status), std::move(message)});
}

void Handle::set_windows(std::shared_ptr<platform::WindowSystem> windows) {
  std::lock_guard guard(lock_);
  windows_ = std::move(windows);
}

std::shared_ptr<platform::WindowSystem> Handle::windows() const {
  std::lock_guard guard(lock_);
  return windows_;
}

// windows() takes and releases the lock itself, so find() runs unlocked. The result is null when
// no window system is installed.
std::shared_ptr<platform::Window> Handle::get_main_window() const {
  std::shared_ptr<platform::WindowSystem> system = windows();
  return system ? system->find("main") : nullptr;
}

void Handle::set_app_control(AppControl control) {
  auto installed = std::make_shared<const AppControl>(std::move(control));
  std::lock_guard guard(lock_);
  control_ = std::move(installed);
}

// Runs the callback outside the lock, as emit_event does with the sink. It does not set the exit
// flag; that is a separate call to mark_exiting().
void Handle::request_exit(std::int32_t code) const {
  std::shared_ptr<const AppControl> control;
  {
    std::lock_guard guard(lock_);
    control = control_;
  }
  // The members are tested one by one, since a control may be installed with only restart set;
  // exit is then a no-op.
  if (control && control->exit) control->exit(code);
}

void Handle::request_restart() const {
  std::shared_ptr<const AppControl> control;
  {
    std::lock_guard guard(lock_);
    control = control_;
  }
  if (control && control->restart) control->restart();
}

}  // namespace handle
