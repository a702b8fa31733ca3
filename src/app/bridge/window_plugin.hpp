#pragma once

#include "app/bridge/page_bridge.hpp"

namespace bridge {

// The window controls and queries pages call, acting on the window named by
// the call's "label" (the page's own window when absent) among the page's
// windows, and the webview's developer tools.
void add_window_plugin(PluginTable& table);

}  // namespace bridge
