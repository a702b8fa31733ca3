#include "core/listener/listener_probe.hpp"

#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "core/listener/tcp_listeners.hpp"
#include "logging/log.hpp"
#include "platform/listener_socket.hpp"
#include "platform/system_error.hpp"

namespace listener {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::listener";
constexpr std::chrono::milliseconds kConnectLimit{200};

enum class FailureClass { InUse, Unusable, Unknown };

FailureClass classify(const Error& error) {
  std::optional<std::uint32_t> code = platform::system_error_code(error);
  if (!code) return FailureClass::Unknown;
  switch (*code) {
    case platform::kWsaAddressInUse:
    case platform::kWsaAccessDenied:
      return FailureClass::InUse;
    case platform::kWsaAddressNotAvailable:
    case platform::kWsaInvalidArgument:
    case platform::kErrorInvalidParameter:
    case platform::kErrorNegativeSeek:
    case platform::kErrorCallNotImplemented:
      return FailureClass::Unusable;
    default:
      return FailureClass::Unknown;
  }
}

platform::SocketTransport socket_transport(ListenerTransport transport) {
  return transport == ListenerTransport::Tcp ? platform::SocketTransport::Tcp : platform::SocketTransport::Udp;
}

bool specific_tcp(const ListenerBinding& binding) {
  return binding.transport == ListenerTransport::Tcp && !binding.address.is_unspecified();
}

// Binds the binding; a TCP listener on a specific address is also taken by
// a listener of the unspecified address on the same port, which the system
// may let the bind pass.
Result<platform::ExclusiveSocket> claim(const ListenerBinding& binding) {
  QN_TRY(platform::ExclusiveSocket socket,
         platform::bind_exclusive(binding.address, binding.port, socket_transport(binding.transport)));
  if (!specific_tcp(binding)) return socket;
  Result<bool> wildcard = wildcard_tcp_listener(binding.address.is_v6(), binding.port);
  // A table that cannot be read leaves the answer open (no system code).
  if (!wildcard.ok()) return std::move(wildcard).error();
  if (*wildcard) return Error("address already in use").with(platform::SystemError{platform::kWsaAddressInUse});
  return socket;
}

// A bind refused on a specific address where nothing accepts connections
// is a leftover of the system, not a listener.
bool nothing_answers(const ListenerBinding& binding) {
  Status connected = platform::connect_within(binding.address, binding.port, kConnectLimit);
  return !connected.ok() && platform::system_error_code(connected.error()) == platform::kWsaConnectionRefused;
}

}  // namespace

ListenerProbeOutcome probe_bindings(const std::vector<ListenerBinding>& bindings) {
  std::vector<platform::ExclusiveSocket> held;
  for (const ListenerBinding& binding : bindings) {
    Result<platform::ExclusiveSocket> claimed = claim(binding);
    if (claimed.ok()) {
      held.push_back(std::move(claimed).value());
      continue;
    }
    const Error& failure = claimed.error();
    const std::string where = socket_address_text(binding);
    const std::string_view transport = transport_name(binding.transport);
    switch (classify(failure)) {
      case FailureClass::InUse:
        if (specific_tcp(binding) && nothing_answers(binding)) {
          QN_LOG_INFO(LogCategory::Network, "{} could not bind {} ({}), but nothing answers there; treating it as free",
                      binding.label, where, failure.message());
          continue;
        }
        QN_LOG_WARN(LogCategory::Network, "{} cannot claim {} over {}: {}", binding.label, where, transport,
                    failure.message());
        return Conflict{binding.port, binding.transport};
      case FailureClass::Unusable:
        return Invalid{
            fmt::format("{} cannot listen on {} over {}: {}", binding.label, where, transport, failure.message())};
      case FailureClass::Unknown:
        break;
    }
    return Indeterminate{
        fmt::format("unable to verify {} on {} over {}: {}", binding.label, where, transport, failure.message())};
  }
  return Available{};
}

}  // namespace listener
