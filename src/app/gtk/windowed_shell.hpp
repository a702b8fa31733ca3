#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/gtk/page_routing.hpp"
#include "app/shell.hpp"
#include "platform/web_window.hpp"

namespace shell {

// What both windowed shells do alike on their window loop: the plugins, the
// pages routed to the bridge, the windows' close and focus as run events,
// and the exit requests. A shell adds its loop and how it hears the end of
// the session.
class WindowedShell : public AppShell {
 public:
  explicit WindowedShell(std::shared_ptr<platform::WebWindowSystem> windows) : windows_(std::move(windows)) {}

  void register_plugin(std::string name) override { plugins_.push_back(std::move(name)); }
  std::vector<std::string> plugins() const override { return plugins_; }
  void set_invoke_handler(InvokeHandler handler) override { handler_ = std::move(handler); }
  void attach_bridge(std::shared_ptr<bridge::Bridge> bridge) override;
  std::int32_t run(std::function<void()> setup, std::function<void(RunEvent&)> on_event) final;
  void request_exit(std::optional<std::int32_t> code) override;

 protected:
  // The loop's own verbs; post is safe from any thread.
  virtual bool post(std::function<void()> job) = 0;
  virtual void run_loop() = 0;
  virtual void quit_loop() = 0;
  // The session's end is heard from before set-up until the loop is over.
  virtual void watch_session() = 0;
  virtual void stop_watching_session() = 0;

  // On the loop thread: the session or the application ends the loop.
  void end(std::int32_t code);

 private:
  void exit_requested(std::optional<std::int32_t> code);
  void adopt(const std::shared_ptr<platform::WebWindow>& window);

  std::shared_ptr<platform::WebWindowSystem> windows_;
  std::vector<std::string> plugins_;
  InvokeHandler handler_;
  std::unique_ptr<app::gtk::PageRouting> pages_;
  std::function<void(RunEvent&)> on_event_;
  bool ended_ = false;
  std::int32_t code_ = 0;
};

}  // namespace shell
