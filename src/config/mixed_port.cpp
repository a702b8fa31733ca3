/*
 * Answers which mixed port applies, first from stored state and then from the running core. The
 * order of the checks sets the priority, and the first hit ends the search.
 */
#include "config/mixed_port.hpp"

#include "config/config.hpp"
#include "config/port_fallback.hpp"
#include "core/notify/handle.hpp"
#include "logging/panic.hpp"
#include "mihomo-control/client/mihomo.hpp"

namespace mixed_port {

runtime::Task<std::uint16_t> current_mixed_port() {
  if (port::has_mixed_port_fallback()) co_return port::mixed_port_fallback();
  Draft<IKestrin> settings = co_await Config::kestrin();
  if (auto own = settings.latest()->kestrin_mixed_port) co_return *own;
  Draft<IClashTemp> clash = co_await Config::clash();
  co_return IClashTemp::get_mixed_port(*clash.latest());
}

runtime::Task<std::uint16_t> runtime_mixed_port() {
  // Fetched before the core is asked, so an answer is ready if the request fails.
  const std::uint16_t configured = co_await current_mixed_port();
  std::shared_ptr<const mihomo::Mihomo> client = handle::Handle::global().mihomo();
  // Logged before the abort, since nothing after it can report the cause.
  if (!client) {
    logging::log_panic(logging::PanicInfo{"App handle not initialized", __FILE__, __LINE__});
    std::abort();
  }
  Result<mihomo::BaseConfig> reported = co_await client->get_base_config();
  // Port 0 means no usable listener is reported, so the configured port stands in.
  if (!reported.ok() || reported->mixed_port == 0) co_return configured;
  co_return reported->mixed_port;
}

}  // namespace mixed_port
