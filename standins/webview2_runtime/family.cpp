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
  auto found = sessions.find(session);
  if (found == sessions.end()) return;
  if (auto host = found->second.lock()) host->on_event(method, params);
}

void Family::browser_exited() {
  browser_gone = true;
  std::vector<std::shared_ptr<Host>> hosts;
  for (auto& [session, weak] : sessions) {
    if (auto host = weak.lock()) hosts.push_back(host);
  }
  for (auto& host : hosts) host->browser_exited();
}

void Family::check_release_when_done() {
  if (!environment_released || !open_hosts.empty()) return;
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
