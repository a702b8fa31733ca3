#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/notify/events.hpp"
#include "app/shell.hpp"
#include "ipc/invocation.hpp"
#include "runtime/turn_order.hpp"

// Test support: the front end's calls as JSON lines on a pair of file
// descriptors (standard input and output), one line per message:
//   in:  {"id":1,"cmd":"get_sidecar_failure","args":{}}      ("args" may be left out)
//   out: {"id":1,"ok":true,"value":{...}}  or  {"id":1,"ok":false,"error":...}
//        {"id":1,"channel":7,"message":...}                  (before the reply)
//        {"event":"kestrin://pending-failures-changed","payload":null}
namespace shell {

class StdioTransport {
 public:
  // Far above the largest call the front end sends (saving a profile of
  // thousands of proxies is a few MiB of JSON).
  static constexpr std::size_t kMessageLimit = 64 * 1024 * 1024;

  StdioTransport(int in_fd, int out_fd);

  // Reads calls and hands each to `handler` on this thread until the input
  // ends or a stop is requested (checked at least every 100 ms). A line
  // longer than kMessageLimit is refused unread, and one naming a command
  // that `known` does not know is refused as soon as its beginning shows it.
  void serve(const InvokeHandler& handler, const CommandLookup& known, std::stop_token stop);
  void emit_event(const handle::KestrinEventPayloads& event) const;

  // Whole lines only, from any thread.
  class LineOut {
   public:
    explicit LineOut(int fd) : fd_(fd) {}
    void write_line(std::string line);

   private:
    std::mutex lock_;
    int fd_;
  };

 private:
  void handle_line(std::string_view line, const InvokeHandler& handler) const;
  // Refuses a call still arriving, under its id when its beginning shows one.
  void refuse_early(std::string_view start, std::string_view reason) const;

  int in_fd_;
  std::shared_ptr<LineOut> out_;
  // The calls of this stream, in the order read.
  std::shared_ptr<runtime::TurnOrder> arrival_ = std::make_shared<runtime::TurnOrder>();
};

// True when QUENOR_IPC_STDIO is "1".
bool stdio_transport_requested();

}  // namespace shell
