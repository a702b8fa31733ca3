#include "app/page_events.hpp"

#include "app/headless_events.hpp"

namespace app {

handle::EventSink make_page_event_sink(std::shared_ptr<bridge::PageBridge> pages) {
  return [pages, headless = make_headless_event_sink()](const handle::KestrinEventPayloads& event) {
    if (pages->attached_pages() == 0) return headless(event);
    pages->emit(handle::event_name(event), handle::event_payload_json(event));
  };
}

}  // namespace app
