/*
 * Keeps the deliveries of a call in arrival order under one lock, so a test can read them while
 * runtime threads add more. Each addition wakes the waiters, which look for the first delivery
 * that is not a channel message. The helpers at the end build calls and the expected deliveries to
 * compare with.
 */
#include "ipc/tests/recording_resolver.hpp"

#include "json/decode.hpp"

namespace ipc_testing {

std::vector<Delivery> RecordingResolver::deliveries() const {
  std::lock_guard guard(lock_);
  return deliveries_;
}

int RecordingResolver::replies() const {
  std::lock_guard guard(lock_);
  int count = 0;
  for (const Delivery& d : deliveries_) count += d.kind != Delivery::Kind::Channel;
  return count;
}

std::optional<Delivery> RecordingResolver::wait_reply(std::chrono::milliseconds limit) {
  std::unique_lock guard(lock_);
  auto reply = [this]() -> const Delivery* {
    for (const Delivery& d : deliveries_) {
      if (d.kind != Delivery::Kind::Channel) return &d;
    }
    return nullptr;
  };
  // The predicate is checked before sleeping, so a reply that is already there returns at once.
  arrived_.wait_for(guard, limit, [&] { return reply() != nullptr; });
  // Copied while the lock is held: a later push_back could move the elements the pointer refers
  // to.
  if (const Delivery* found = reply()) return *found;
  return std::nullopt;
}

void RecordingResolver::add(Delivery delivery) {
  {
    std::lock_guard guard(lock_);
    deliveries_.push_back(std::move(delivery));
  }
  arrived_.notify_all();
}

ipc::Invocation call(std::string command, std::string_view args_json, std::shared_ptr<RecordingResolver> resolver) {
  ipc::Invocation invocation;
  invocation.command = std::move(command);
  invocation.payload = json::parse(args_json).value();
  invocation.resolver = std::move(resolver);
  return invocation;
}

void PrintTo(const Delivery& delivery, std::ostream* out) {
  // Indexed by the enum value, so the texts must keep the order Resolve, Reject, Channel.
  static constexpr const char* kKinds[] = {"resolve", "reject", "channel"};
  *out << kKinds[static_cast<int>(delivery.kind)] << "(" << delivery.channel << ") " << delivery.json;
}

Delivery resolved(std::string json) { return {Delivery::Kind::Resolve, 0, std::move(json)}; }
Delivery rejected(std::string json) { return {Delivery::Kind::Reject, 0, std::move(json)}; }

}  // namespace ipc_testing
