#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window.hpp"

// The one protocol between the client and its pages, spoken over every
// carrier (the webview's script messages, the loopback WebSocket of browser
// tests). Every message is one JSON text.
//
// Page to client, a call (channel arguments are "__CHANNEL__:<id>" strings,
// ids chosen by the page):
//   {"id":7,"cmd":"get_profiles","args":{...}}
// Client to page:
//   {"id":7,"ok":true,"value":...}          the call's result
//   {"id":7,"ok":false,"error":...}         its failure
//   {"id":7,"channel":3,"message":...}      a channel message, before the result
//   {"event":"kestrin://refresh-clash-config","payload":...}
//
// "plugin:<name>|<command>" keys pass the command authority and go to their
// plugin; bare names go to the client's dispatcher.
namespace bridge {

// Where messages for one page go; safe from any thread, in order.
class PageSink {
 public:
  virtual ~PageSink() = default;
  virtual void post(std::string message) = 0;
};

// Who sent a message.
struct PageOrigin {
  std::string window = "main";
  std::string webview = "main";
  bool app_origin = true;  // the page is the application's own content
  // The windows the page's window commands act on.
  std::shared_ptr<platform::WindowSystem> windows;
};

class Bridge {
 public:
  virtual ~Bridge() = default;
  // A message of a page; its answers go to `page`. Messages of a page that
  // is not the application's own content are dropped.
  virtual void receive(std::string_view message, const PageOrigin& origin, std::shared_ptr<PageSink> page) = 0;
  // Pages that receive events.
  virtual void attach(std::shared_ptr<PageSink> page) = 0;
  virtual void detach(const std::shared_ptr<PageSink>& page) = 0;
  // An event to every attached page.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // Files the user dropped on a window: the pages may read them from now on,
  // and hear of them as "window://drag-drop" {paths}. A page's own emit of
  // that event hands nothing over.
  virtual void files_dropped(const std::vector<std::string>& paths) = 0;
};

}  // namespace bridge
