#include "app/stdio_transport.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "app/bridge/page_message.hpp"
#include "logging/log.hpp"
#include "platform/stream_wait.hpp"

namespace shell {
namespace {

constexpr std::string_view kLogModule = "app_lib::shell";
// How much of a long line is read before its command is judged: the id and
// the name come first in every call the front end writes.
constexpr std::size_t kLookAhead = 64 * 1024;

// One call's answers, each a line tagged with the call's id.
class LineResolver final : public ipc::Resolver {
 public:
  LineResolver(std::string id, std::shared_ptr<StdioTransport::LineOut> out)
      : id_(std::move(id)), out_(std::move(out)) {}

  void resolve(std::string json) override { out_->write_line(bridge::result_message(id_, std::move(json))); }
  void reject(std::string json) override { out_->write_line(bridge::failure_message(id_, json)); }
  Status send(std::uint32_t channel, std::string json) override {
    out_->write_line(bridge::channel_message(id_, channel, json));
    return Status{};
  }

 private:
  std::string id_;  // the id as JSON text
  std::shared_ptr<StdioTransport::LineOut> out_;
};

}  // namespace

StdioTransport::StdioTransport(int in_fd, int out_fd) : in_fd_(in_fd), out_(std::make_shared<LineOut>(out_fd)) {
  platform::use_binary_mode(in_fd);
  platform::use_binary_mode(out_fd);
}

void StdioTransport::LineOut::write_line(std::string line) {
  line.push_back('\n');
  std::lock_guard guard(lock_);
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd_, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

void StdioTransport::serve(const InvokeHandler& handler, const CommandLookup& known, std::stop_token stop) {
  std::string pending;
  std::size_t searched = 0;   // bytes of pending known to hold no newline
  bool looked_ahead = false;  // the beginning of the pending line was judged
  bool dropping = false;      // the rest of the current line goes unread
  char buffer[64 * 1024];
  while (!stop.stop_requested()) {
    if (!platform::wait_readable(in_fd_, std::chrono::milliseconds(100))) continue;
    const ssize_t n = ::read(in_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end = pending.find('\n', searched); end != std::string::npos; end = pending.find('\n', searched)) {
      if (!dropping && end > 0) handle_line(std::string_view(pending).substr(0, end), handler);
      pending.erase(0, end + 1);
      searched = 0;
      looked_ahead = dropping = false;
    }
    searched = pending.size();
    if (dropping) {
      pending.clear();
      searched = 0;
      continue;
    }
    // The command comes ahead of the arguments: a name nobody knows is
    // refused without reading the rest.
    if (!looked_ahead && known && pending.size() >= kLookAhead) {
      looked_ahead = true;
      std::optional<std::string> command = bridge::read_call_head(pending).command;
      if (command && !known(*command)) {
        refuse_early(pending, fmt::format("Command {} not found", *command));
        dropping = true;
      }
    }
    if (!dropping && pending.size() > kMessageLimit) {
      refuse_early(pending, fmt::format("a call is larger than {} bytes", kMessageLimit));
      dropping = true;
    }
    if (dropping) {
      pending.clear();
      searched = 0;
    }
  }
}

void StdioTransport::refuse_early(std::string_view start, std::string_view reason) const {
  std::optional<std::string> id = bridge::read_call_head(start).id;
  if (!id) {
    QN_LOG_WARN(logging::LogCategory::Frontend, "dropped a call whose id cannot be read: {}", reason);
    return;
  }
  out_->write_line(bridge::failure_message(*id, ipc::json_text(reason)));
}

void StdioTransport::handle_line(std::string_view line, const InvokeHandler& handler) const {
  std::string id;
  auto call = bridge::parse_page_call(line, &id);
  if (!call.ok()) {
    // Without an id no caller could tell the refusal was its own.
    if (id.empty()) {
      QN_LOG_WARN(logging::LogCategory::Frontend, "dropped a call of {} bytes whose id cannot be read: {}", line.size(),
                  call.error().message());
      return;
    }
    out_->write_line(bridge::failure_message(id, ipc::json_text(call.error().message())));
    return;
  }
  handler(ipc::Invocation{std::move(call->command), std::move(call->args), std::make_shared<LineResolver>(id, out_),
                          arrival_});
}

void StdioTransport::emit_event(const handle::KestrinEventPayloads& event) const {
  out_->write_line(bridge::event_message(handle::event_name(event), handle::event_payload_json(event)));
}

bool stdio_transport_requested() {
  const char* value = std::getenv("QUENOR_IPC_STDIO");
  return value && std::string_view(value) == "1";
}

}  // namespace shell
