/*
 * Runs a complete delay test: reads the URL, picks the route from the settings and runs the probe
 * under a time limit.
 */
#include "feat/clash/test_delay.hpp"

#include <optional>

#include "brookwend/span.hpp"
#include "config/config.hpp"
#include "config/mixed_port.hpp"
#include "feat/clash/delay_probe.hpp"
#include "feat/clash/delay_target.hpp"
#include "logging/log.hpp"
#include "runtime/timeout.hpp"

namespace clash {
namespace {

constexpr std::string_view kLogModule = "app_lib::feat::clash";

// An option that was never set counts as off.
bool through_mixed_port(const IKestrin& settings) {
  return settings.enable_system_proxy.value_or(false) || settings.enable_tun_mode.value_or(false);
}

}  // namespace

runtime::Task<Result<std::uint32_t>> test_delay(std::string url, std::chrono::steady_clock::duration limit) {
  brookwend::Span span("test_delay", kLogModule, logging::Level::Info);
  QN_CO_TRY(DelayTarget target, delay_target(url));
  const Draft<IKestrin>::Snapshot settings = (co_await Config::kestrin()).latest();
  // Left empty, this tells delay_probe to connect to the host itself.
  std::optional<std::uint16_t> proxy_port;
  if (through_mixed_port(*settings)) proxy_port = co_await mixed_port::current_mixed_port();

  // The limit covers the probe alone, as parsing and the settings lookup are already done.
  Result<std::uint32_t> probed = co_await runtime::timeout(
      limit, delay_probe(target.https, proxy_port, std::move(target.host), target.port, std::move(target.serialized)));
  // Only the time limit becomes a number; a refused connection or a failed handshake is returned
  // as an error.
  if (!probed.ok() && probed.error().is<runtime::TimedOut>()) co_return kUnreachableDelay;
  co_return probed;
}

}  // namespace clash
