#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "error/result.hpp"
#include "mihomo-control/client/command_args.hpp"
#include "runtime/turn_order.hpp"

// One call of the front end as a transport hands it to the dispatcher.
namespace ipc {

using mihomo::InvokeBody;
using mihomo::RawPayload;

// The transport's side of a call: exactly one resolve or reject per call,
// channel messages before it. Texts are JSON.
class Resolver {
 public:
  virtual ~Resolver() = default;
  virtual void resolve(std::string json) = 0;
  virtual void reject(std::string json) = 0;
  // Fails once the front end's channel is gone.
  virtual Status send(std::uint32_t channel, std::string json) = 0;
};

struct Invocation {
  std::string command;  // compared byte for byte
  InvokeBody payload = json::JsonValue(json::JsonObject{});
  std::shared_ptr<Resolver> resolver;
  // The transport's one order of arrival (one stdio stream, one webview);
  // the commands that keep it take their turns here. Null: no order.
  std::shared_ptr<runtime::TurnOrder> arrival;
};

// A JSON string literal of the text (failures of this layer travel so).
std::string json_text(std::string_view text);

// Holds a call's resolver until the call is answered. The first answer
// goes through; a call dropped unanswered (its task destroyed at exit, its
// body thrown out) is rejected with "command `{}` ended without a reply".
class ReplyOnce {
 public:
  ReplyOnce(std::string command, std::shared_ptr<Resolver> resolver)
      : command_(std::move(command)), resolver_(std::move(resolver)) {}
  ReplyOnce(ReplyOnce&& other) noexcept = default;
  ReplyOnce& operator=(ReplyOnce&&) = delete;
  ~ReplyOnce();

  void resolve(std::string json);
  void reject(std::string json);
  const std::shared_ptr<Resolver>& resolver() const { return resolver_; }

 private:
  std::string command_;
  std::shared_ptr<Resolver> resolver_;  // null once answered
};

}  // namespace ipc
