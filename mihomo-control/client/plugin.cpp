/*
 * Builds the shared client object from its settings and leaves a background loop running that
 * traces its open streams.
 */
#include "mihomo-control/client/plugin.hpp"

#include <fmt/ranges.h>

#include "brookwend/filter.hpp"
#include "logging/log.hpp"
#include "runtime/time.hpp"

namespace mihomo {
namespace {

constexpr std::string_view kLogModule = "mihomo_control::mihomo";
constexpr auto kTarget = brookwend::filter::kCoreControlTarget;

// Ends with the client whose registry it watches.
runtime::Task<void> monitor_streams(std::weak_ptr<ConnectionManager> watched) {
  for (;;) {
    {
      // The strong reference is confined to this inner block and dropped before the sleep; held
      // across it, the loop would keep the registry alive and never see it expire.
      auto manager = watched.lock();
      if (!manager) co_return;
      if (logging::enabled_for(kTarget, logging::Level::Trace)) {
        std::vector<std::string> ids;
        for (const auto& id : manager->keys()) ids.push_back(id.to_text());
        QN_LOG_TARGET(logging::Level::Trace, kTarget, "mihomo ws ids: {}", ids);
      }
    }
    co_await runtime::sleep(std::chrono::seconds(1));
  }
}

}  // namespace

Result<std::shared_ptr<Mihomo>> plugin_setup(MihomoConfig config, const runtime::RuntimeHandle& runtime) {
  // Must come before the next statement, which moves config away; a failure here returns with no
  // object made and no monitor started.
  QN_TRY(auto client, Mihomo::build_http_client(config.protocol, config.socket_path));
  auto mihomo = std::make_shared<Mihomo>(MihomoClientState{std::move(config), std::move(client)});
  runtime.spawn(monitor_streams(mihomo->connection_manager()));
  return mihomo;
}

}  // namespace mihomo
