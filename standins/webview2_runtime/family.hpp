#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "webview2_runtime/args.hpp"
#include "webview2_runtime/devtools_link.hpp"
#include "webview2_runtime/scheme_map.hpp"
#include "webview2_runtime/ui_queue.hpp"

// What one environment's objects share: the thread that created it, its
// DevTools connection (the stand-in's browser process), the client's
// schemes and the webviews by their DevTools session.
namespace webview2_standin {

class Host;

struct Family : std::enable_shared_from_this<Family> {
  ~Family();

  Owner owner() const { return {id, thread}; }
  bool fault(const std::string& name) const { return faults.count(name) != 0; }
  // DevTools events for the webview of `session`.
  void dispatch(const std::string& method, const boost::json::object& params, const std::string& session);
  // The browser went away: every webview's browser process has exited.
  void browser_exited();
  // Once the environment is released and every controller closed, nothing
  // the client was handed may still be held: checked after the calls in
  // progress have returned.
  void check_release_when_done();

  std::uint64_t id = 0;
  DWORD thread = 0;
  std::shared_ptr<UiQueue> queue;
  std::shared_ptr<DevToolsLink> link;
  SchemeMap schemes;
  std::string version;  // "156.0.8078.159"
  bool browser_gone = false;
  bool environment_released = false;
  std::set<std::string> faults;
  std::atomic<std::int64_t> next_token{0};
  std::map<std::string, std::weak_ptr<Host>> sessions;
  std::set<Host*> open_hosts;
  // Windows a page opened whose address Chromium has not named yet, by
  // target id: the opener's target.
  std::map<std::string, std::string> opening;

 private:
  void target_event(const std::string& method, const boost::json::object& info);
};

// The calling thread's queue, made once and kept for the thread.
std::shared_ptr<UiQueue> thread_queue();

}  // namespace webview2_standin
