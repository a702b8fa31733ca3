#include "app/stdio_transport.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "json/decode.hpp"
#include "json/writer.hpp"

namespace shell {
namespace {

// One call's answers, each a line tagged with the call's id.
class LineResolver final : public ipc::Resolver {
 public:
  LineResolver(std::string id, std::shared_ptr<StdioTransport::LineOut> out)
      : id_(std::move(id)), out_(std::move(out)) {}

  void resolve(std::string json) override {
    out_->write_line(fmt::format("{{\"id\":{},\"ok\":true,\"value\":{}}}", id_, json));
  }
  void reject(std::string json) override {
    out_->write_line(fmt::format("{{\"id\":{},\"ok\":false,\"error\":{}}}", id_, json));
  }
  Status send(std::uint32_t channel, std::string json) override {
    out_->write_line(fmt::format("{{\"id\":{},\"channel\":{},\"message\":{}}}", id_, channel, json));
    return Status{};
  }

 private:
  std::string id_;  // the id as JSON text
  std::shared_ptr<StdioTransport::LineOut> out_;
};

std::string compact(const json::JsonValue& value) {
  std::string out;
  json::Writer(out).value(value);
  return out;
}

Result<ipc::Invocation> parse_call(std::string_view line, std::string& id) {
  QN_TRY(auto parsed, json::parse(line));
  if (!parsed.is_object()) return Error("a call line is a JSON object");
  const json::JsonObject& call = parsed.as_object();
  if (const auto* given = call.if_contains("id")) id = compact(*given);
  const auto* command = call.if_contains("cmd");
  if (!command || !command->is_string()) return Error("a call line names its command in \"cmd\"");
  ipc::Invocation invocation;
  invocation.command = std::string(command->as_string());
  if (const auto* args = call.if_contains("args"); args && !args->is_null()) invocation.payload = *args;
  return invocation;
}

}  // namespace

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

void StdioTransport::serve(const InvokeHandler& handler, std::stop_token stop) {
  std::string pending;
  char buffer[64 * 1024];
  while (!stop.stop_requested()) {
    pollfd ready{in_fd_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, 100);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) continue;
    const ssize_t n = ::read(in_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty()) handle_line(line, handler);
    }
  }
}

void StdioTransport::handle_line(std::string_view line, const InvokeHandler& handler) const {
  std::string id = "null";
  auto call = parse_call(line, id);
  if (!call.ok()) {
    out_->write_line(
        fmt::format("{{\"id\":{},\"ok\":false,\"error\":{}}}", id, ipc::json_text(call.error().message())));
    return;
  }
  call->resolver = std::make_shared<LineResolver>(id, out_);
  handler(std::move(*call));
}

void StdioTransport::emit_event(const handle::KestrinEventPayloads& event) const {
  out_->write_line(fmt::format("{{\"event\":{},\"payload\":{}}}", ipc::json_text(handle::event_name(event)),
                               handle::event_payload_json(event)));
}

bool stdio_transport_requested() {
  const char* value = std::getenv("QUENOR_IPC_STDIO");
  return value && std::string_view(value) == "1";
}

}  // namespace shell
