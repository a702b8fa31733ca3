#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace mihomo {

// How the client reaches the core: TCP to the controller's host and port, or
// the core's controller pipe (a local stream endpoint).
enum class Protocol : std::uint8_t { Http = 0, LocalSocket = 1 };

inline constexpr std::uint16_t kDefaultExternalPort = 9090;

// The client's settings.
struct MihomoConfig {
  std::optional<std::string> external_host = std::string("127.0.0.1");
  std::optional<std::uint16_t> external_port = kDefaultExternalPort;
  std::optional<std::string> secret;       // sent over TCP only
  std::optional<std::string> socket_path;  // the controller pipe's name
  std::chrono::nanoseconds timeout = std::chrono::seconds(5);
  Protocol protocol = Protocol::Http;

  static MihomoConfig default_config() { return {}; }
};

class HttpClient;

// One published snapshot of the settings with the HTTP client built for
// them; never changed once made.
struct MihomoClientState {
  MihomoConfig config;
  std::shared_ptr<const HttpClient> client;
};

}  // namespace mihomo
