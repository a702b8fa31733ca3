#pragma once

#include <memory>

#include "app/bridge/page_bridge.hpp"
#include "core/notify/handle.hpp"

namespace app {

// The client's events go to every page of the bridge; while no page is
// attached, notices go to the application log as the headless sink writes
// them.
handle::EventSink make_page_event_sink(std::shared_ptr<bridge::PageBridge> pages);

}  // namespace app
