#pragma once

#include <memory>

#include "ipc/dispatcher.hpp"
#include "mihomo-control/client/mihomo.hpp"

namespace ipc {

inline constexpr std::string_view kMihomoPrefix = "plugin:mihomo|";

// What a shell does with every front-end call: "plugin:mihomo|..." to the
// core-control plugin, other names to the dispatcher. A name nobody answers
// is rejected with "Command {} not found" (the name as sent).
class Router {
 public:
  Router(std::shared_ptr<const Dispatcher> dispatcher, std::shared_ptr<mihomo::Mihomo> mihomo)
      : dispatcher_(std::move(dispatcher)), mihomo_(std::move(mihomo)) {}

  void invoke(Invocation invocation) const;
  // Whether invoke would find the command (else it answers "Command {} not
  // found").
  bool knows(std::string_view name) const;

 private:
  bool invoke_plugin(Invocation& invocation) const;

  std::shared_ptr<const Dispatcher> dispatcher_;
  std::shared_ptr<mihomo::Mihomo> mihomo_;
};

}  // namespace ipc
