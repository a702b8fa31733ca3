#pragma once

#include <windows.h>
#include <eventtoken.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "webview2_runtime/rules.hpp"

// The handlers of one event, by the token each add handed out. Removing a
// token twice, or one never added, breaks the token rule.
//   HRESULT added = starting_.add(handler, token, next_token);
//   for (auto* handler : starting_.handlers()) handler->lpVtbl->Invoke(handler, sender, args);
namespace webview2_standin {

template <class Handler>
class EventList {
 public:
  explicit EventList(std::string name) : name_(std::move(name)) {}
  EventList(const EventList&) = delete;
  EventList& operator=(const EventList&) = delete;
  ~EventList() { clear(); }

  HRESULT add(Handler* handler, EventRegistrationToken* token, std::atomic<std::int64_t>& next) {
    if (!handler || !token) return E_POINTER;
    handler->lpVtbl->unknown.AddRef(handler);
    token->value = ++next;
    issued_.insert(token->value);
    active_[token->value] = handler;
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    auto found = active_.find(token.value);
    if (found != active_.end()) {
      Handler* handler = found->second;
      active_.erase(found);
      handler->lpVtbl->unknown.Release(handler);
      return S_OK;
    }
    rules::broken(rules::kTokenRule, fmt::format("remove_{} of token {}, {}", name_, token.value,
                                                 issued_.count(token.value) ? "already removed" : "never added"));
    return S_OK;
  }
  // The handlers in the order added, each held for the call.
  std::vector<Handler*> handlers() const {
    std::vector<Handler*> list;
    for (const auto& [token, handler] : active_) {
      handler->lpVtbl->unknown.AddRef(handler);
      list.push_back(handler);
    }
    return list;
  }
  // On close the runtime lets go of every handler.
  void clear() {
    std::map<std::int64_t, Handler*> dropped;
    dropped.swap(active_);
    for (auto& [token, handler] : dropped) handler->lpVtbl->unknown.Release(handler);
  }

 private:
  std::string name_;
  std::set<std::int64_t> issued_;
  std::map<std::int64_t, Handler*> active_;
};

// Calls each handler of `list` with `args...`, releasing each after.
template <class Handler, class... Args>
void raise(const EventList<Handler>& list, Args... args) {
  for (Handler* handler : list.handlers()) {
    handler->lpVtbl->Invoke(handler, args...);
    handler->lpVtbl->unknown.Release(handler);
  }
}

}  // namespace webview2_standin
