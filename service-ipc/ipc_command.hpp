#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

// The service's endpoints with their methods and time-outs.
namespace tarnwell_service_ipc {

inline constexpr std::string_view kServicePipe = "\\\\.\\pipe\\tarnwell-service";
inline constexpr std::string_view kProtocolHeader = "X-Tarnwell-Service-Protocol";
inline constexpr std::string_view kMagicHeader = "X-IPC-Magic";
inline constexpr std::string_view kDigestHeader = "X-Service-Digest";
// A marker that the service build in use shares; nobody compares it. Trust
// rests on the pipe-server check and the owner token.
inline constexpr std::string_view kMagicValue =
    "tarnwell-service-ipc/probe/v1:client-and-service-ship-together;"
    "this-text-is-a-marker-not-a-key:ok!.";
static_assert(kMagicValue.size() == 99);

enum class IpcMethod : std::uint8_t { Get = 0, Post = 1, Put = 2, Delete = 3 };

enum class IpcCommand : std::uint8_t {
  Version = 0,
  Installation = 1,
  Status = 2,
  ClashLogs = 3,
  ClashLogSnapshot = 4,
  ClashStart = 5,
  ClashStop = 6,
  ClashStageRuntime = 7,
  ClashRuntimeFile = 8,
  SysProxy = 9,
  Writer = 10,
  Magic = 11,
};

struct CommandRoute {
  std::string_view path;
  IpcMethod method;
  // None: each attempt is limited by the client's default.
  std::optional<std::chrono::seconds> timeout;
};

const CommandRoute& route_of(IpcCommand command);
std::string_view method_text(IpcMethod method);

}  // namespace tarnwell_service_ipc
