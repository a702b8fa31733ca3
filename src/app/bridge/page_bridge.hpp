#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/bridge/bridge.hpp"
#include "app/bridge/handed_paths.hpp"
#include "app/context/app_context.hpp"
#include "error/result.hpp"
#include "ipc/invocation.hpp"
#include "ipc/router.hpp"
#include "json/value.hpp"
#include "runtime/runtime_handle.hpp"

// The client's side of the page protocol: every call passes the command
// authority with its page's window, webview and origin; bare names and
// "plugin:mihomo|" keys go through the router, "plugin:event|" is the
// bridge's own, and other plugin keys go to their body in the plugin table.
//
//   auto bridge = bridge::make_bridge({context, router, runtime, plugins::desktop_plugins(...)});
//   shell.attach_bridge(bridge);
//   bridge->emit("kestrin://refresh-clash-config", "null");
namespace bridge {

// One admitted call of a plugin command.
struct PluginRequest {
  std::string key;      // "plugin:clipboard-manager|read_text"
  std::string command;  // "read_text"
  json::JsonValue args;
  PageOrigin origin;
  // The scopes the authority binds this call to.
  std::vector<const app_context::Scope*> scopes;
  // Where the call's channel arguments send their messages.
  std::shared_ptr<ipc::Resolver> resolver;
  // The files the user handed to the pages in this run.
  std::shared_ptr<HandedPaths> handed;
};

// A plugin command's body: the JSON text of its value, or its failure,
// which the page receives as a text. Bodies run on the blocking pool.
using PluginBody = std::function<Result<std::string>(const PluginRequest&)>;
// Keyed by the full command key.
using PluginTable = std::map<std::string, PluginBody, std::less<>>;

struct BridgeParts {
  std::shared_ptr<const app_context::AppContext> context;
  std::shared_ptr<const ipc::Router> router;
  runtime::RuntimeHandle runtime;
  PluginTable plugins;
};

class PageBridge : public Bridge {
 public:
  // Pages attached and not yet gone.
  virtual std::size_t attached_pages() const = 0;
};

std::shared_ptr<PageBridge> make_bridge(BridgeParts parts);

// The page-side script that defines window.__QUENOR_IPC__ on either carrier;
// it must run before the page's own scripts.
std::string_view page_shim_script();

}  // namespace bridge
