#pragma once

#include "core/notify/handle.hpp"

namespace app {

// The event sink of the headless shell. There is no window to show a notice
// in, so each notice goes to the application log as the window would have
// received it: the event name and its JSON payload [status, message], e.g.
//   [Frontend] kestrin://notice-message ["core_start::error",""]
// Other events have no one to reach and are dropped.
handle::EventSink make_headless_event_sink();

}  // namespace app
