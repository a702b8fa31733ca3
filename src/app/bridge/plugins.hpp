#pragma once

#include <memory>

#include "app/bridge/page_bridge.hpp"
#include "app/context/app_context.hpp"

// The bodies of the plugin commands pages call, by command key. Arguments
// are the page's camelCase objects:
//   app: name, version, identifier
//   clipboard-manager: read_text, write_text {text}
//   dialog: open/save {options: {title, defaultPath, filters: [{name, extensions}], multiple, directory}},
//           message {message, title, kind: "info"|"warning"|"error", buttons: "Ok"|"OkCancel"}
//   fs: read_text_file {path}                          (only files the user handed over in this run:
//                                                        dropped on a window or chosen in a dialog)
//       exists {path}                                  (absolute paths within the call's scopes)
//       open {path, options: {read}} -> rid            (reading only: write, append, truncate,
//                                                        create and createNew are refused)
//   resources: close {rid}
//   opener: open_url {url}                             (within the call's scopes)
//   http: fetch {url, method: "GET", headers: {name: value}, basicAuth: {username, password},
//                proxy: {url, basicAuth}, timeout: ms} -> {status, url, headers: [[name, value]], body}
//   path: join {paths: [...]}
//   window: the controls and queries of the window {label} (default: the page's own)
//   webview: internal_toggle_devtools
namespace bridge {

PluginTable client_plugins(std::shared_ptr<const app_context::AppContext> context);

}  // namespace bridge
