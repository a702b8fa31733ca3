#include "service-ipc/ipc_command.hpp"

#include <array>

namespace tarnwell_service_ipc {
namespace {

using std::chrono::seconds;
constexpr std::optional<seconds> kDefault = std::nullopt;

const std::array<CommandRoute, 12> kRoutes{{
    {"/version", IpcMethod::Get, kDefault},
    {"/installation", IpcMethod::Post, seconds(30)},
    {"/status", IpcMethod::Get, kDefault},
    {"/clash/logs", IpcMethod::Get, kDefault},
    {"/clash/log-snapshot", IpcMethod::Get, kDefault},
    {"/clash/start", IpcMethod::Post, seconds(30)},
    {"/clash/stop", IpcMethod::Delete, seconds(30)},
    {"/clash/stage-runtime", IpcMethod::Put, seconds(30)},
    {"/clash/runtime-file", IpcMethod::Get, seconds(15)},
    {"/system-proxy", IpcMethod::Put, kDefault},
    {"/writer", IpcMethod::Put, kDefault},
    {"/magic", IpcMethod::Get, kDefault},
}};

}  // namespace

const CommandRoute& route_of(IpcCommand command) { return kRoutes[static_cast<std::size_t>(command)]; }

std::string_view method_text(IpcMethod method) {
  switch (method) {
    case IpcMethod::Get:
      return "GET";
    case IpcMethod::Post:
      return "POST";
    case IpcMethod::Put:
      return "PUT";
    case IpcMethod::Delete:
      return "DELETE";
  }
  return "GET";
}

}  // namespace tarnwell_service_ipc
