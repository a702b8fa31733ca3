#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ipc/invocation.hpp"

// Test support: a resolver that records what a call delivered, in order.
namespace ipc_testing {

struct Delivery {
  enum class Kind { Resolve, Reject, Channel };
  Kind kind = Kind::Resolve;
  std::uint32_t channel = 0;
  std::string json;
  bool operator==(const Delivery&) const = default;
};
void PrintTo(const Delivery& delivery, std::ostream* out);

class RecordingResolver final : public ipc::Resolver {
 public:
  void resolve(std::string json) override { add({Delivery::Kind::Resolve, 0, std::move(json)}); }
  void reject(std::string json) override { add({Delivery::Kind::Reject, 0, std::move(json)}); }
  Status send(std::uint32_t channel, std::string json) override {
    add({Delivery::Kind::Channel, channel, std::move(json)});
    return Status{};
  }

  std::vector<Delivery> deliveries() const;
  // The number of resolves and rejects so far.
  int replies() const;
  // Waits up to `limit` for the first reply.
  std::optional<Delivery> wait_reply(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  void add(Delivery delivery);

  mutable std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<Delivery> deliveries_;
};

// A call of `command` with the JSON text of its argument object.
ipc::Invocation call(std::string command, std::string_view args_json, std::shared_ptr<RecordingResolver> resolver);

Delivery resolved(std::string json);
Delivery rejected(std::string json);

}  // namespace ipc_testing
