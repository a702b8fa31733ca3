#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/json.hpp>

// One connection to Chromium's DevTools protocol over loopback, run on a
// worker thread of its own. The endpoint is "host:port"; GET /json/version
// there names the browser's WebSocket. Replies, events and the end of the
// connection go through `deliver`, which moves them to the thread that
// wants them (the stand-in's window thread, or a test's own).
//   auto link = DevToolsLink::open("127.0.0.1:9222", deliver, handlers);
//   link->call("Target.createTarget", {{"url", "about:blank"}}, "", [](auto& result, auto& error) { ... });
namespace webview2_standin {

class DevToolsLink : public std::enable_shared_from_this<DevToolsLink> {
 public:
  // The result object, or the protocol's error text (empty on success).
  using Reply = std::function<void(const boost::json::object& result, const std::string& error)>;
  using Deliver = std::function<void(std::function<void()>)>;
  struct Handlers {
    // Connected: the browser's "Browser" string ("Chrome/156.0.8078.159"),
    // or the connection's failure.
    std::function<void(const std::string& browser, const std::string& error)> ready;
    std::function<void(const std::string& method, const boost::json::object& params, const std::string& session)> event;
    // The connection ended without close() (the browser went away).
    std::function<void()> closed;
  };

  // Connects in the background, retrying a browser that is (re)starting for
  // up to `patience_ms`.
  static std::shared_ptr<DevToolsLink> open(std::string endpoint, Deliver deliver, Handlers handlers,
                                            int patience_ms = 20000);
  ~DevToolsLink();

  // `session` empty: the browser's own target.
  void call(std::string method, boost::json::object params, std::string session, Reply reply = {});
  // Ends the connection and the worker; no handler runs afterwards.
  void close();

 private:
  struct State;
  explicit DevToolsLink(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace webview2_standin
