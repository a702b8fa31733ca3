/*
 * Routes DevTools events to the webview they belong to, matches new windows to the page that
 * opened them and starts the check for objects still held. Session events go through the sessions
 * map, browser-wide target events through the opener's target id. Hosts enter and leave both
 * collections themselves, so code that calls into a host must expect them to change.
 */
#include "webview2_runtime/family.hpp"

#include <vector>

#include <fmt/format.h>

#include "webview2_runtime/host.hpp"
#include "webview2_runtime/rules.hpp"

namespace webview2_standin {

Family::~Family() {
  if (link) link->close();
}

void Family::dispatch(const std::string& method, const boost::json::object& params, const std::string& session) {
  // The prefix leaves out "Target.attachedToTarget", which goes on to the session lookup.
  if (session.empty() && method.starts_with("Target.target")) {
    if (const boost::json::value* info = params.if_contains("targetInfo"); info && info->is_object()) {
      target_event(method, info->as_object());
    }
    return;
  }
  auto found = sessions.find(session);
  if (found == sessions.end()) return;
  if (auto host = found->second.lock()) host->on_event(method, params);
}

// A page's new window is a target with the page as its opener; its address
// may come only with a later change of the target's info.
void Family::target_event(const std::string& method, const boost::json::object& info) {
  auto text = [&info](std::string_view key) {
    const boost::json::value* value = info.if_contains(key);
    return value && value->is_string() ? std::string(value->as_string()) : std::string();
  };
  std::string target = text("targetId");
  std::string opener = text("openerId");
  if (method == "Target.targetCreated" && !opener.empty()) opening[target] = opener;
  auto pending = opening.find(target);
  if (pending == opening.end()) return;
  std::string url = text("url");
  // The entry stays in place until a usable address comes.
  if (url.empty() || url == "about:blank") return;
  opener = pending->second;
  opening.erase(pending);
  for (Host* host : open_hosts) {
    // Returns with the call, because a client handler run by it may close a host and so change the
    // set being walked.
    if (host->target() == opener) return host->window_opened(target, url);
  }
}

void Family::browser_exited() {
  // Set first, so that calls made by the handlers below are answered with an error.
  browser_gone = true;
  // Strong copies, since a handler may close its host and erase it from sessions.
  std::vector<std::shared_ptr<Host>> hosts;
  for (auto& [session, weak] : sessions) {
    if (auto host = weak.lock()) hosts.push_back(host);
  }
  for (auto& host : hosts) host->browser_exited();
}

void Family::check_release_when_done() {
  if (!environment_released || !open_hosts.empty()) return;
  // The id alone is captured, as the family may be gone when the check runs.
  std::uint64_t family = id;
  // On the environment's thread, whichever thread let go last.
  queue->post([family] {
    std::string held = live_objects(family);
    if (held.empty()) return;
    rules::broken(rules::kReleaseRule, fmt::format("after the controllers' Close and the environment's release "
                                                   "the client still holds {}",
                                                   held));
  });
}

std::shared_ptr<UiQueue> thread_queue() {
  thread_local std::shared_ptr<UiQueue> queue = UiQueue::make();
  return queue;
}

}  // namespace webview2_standin
