#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "error/result.hpp"
#include "runtime/task.hpp"

// Provider caches the service's core downloaded, copied back into the data
// directory once the core and the service agree that they are settled. One
// task per process runs the copies; requests close together cost one run,
// and providers not yet settled are retried a few runs later.
//
//   service::request_provider_sync(std::chrono::seconds(15));
namespace service {

struct RemoteProvider {
  std::string kind;  // "proxy-providers" or "rule-providers"
  std::string name;
  std::string url;
  std::string destination;  // the service's name for the file
  std::string path;         // the provider's path below the data directory
  bool operator==(const RemoteProvider&) const = default;
};

struct ProviderSyncCounts {
  std::uint32_t synced = 0;
  std::uint32_t pending = 0;
};

// (kind, name) to the core's update time in nanoseconds since 1970.
using ProviderUpdates = std::map<std::pair<std::string, std::string>, std::optional<std::uint64_t>>;

// The committed runtime configuration's remote providers.
Result<std::vector<RemoteProvider>> list_remote_providers(Draft<IRuntime>& layer,
                                                          const std::filesystem::path& data_dir);
runtime::Task<Result<ProviderUpdates>> query_provider_updates();
// One run: stage every remote provider's file, verify it, install it.
runtime::Task<Result<ProviderSyncCounts>> sync_runtime_providers_by_service();

// A run no later than now + delay; starts the sync task on first use.
void request_provider_sync(std::chrono::seconds delay);
// Ends the sync task, so another runtime can start its own.
void reset_provider_sync();

// An RFC 3339 time in nanoseconds since 1970; none before 1970 or unreadable.
std::optional<std::uint64_t> rfc3339_nanos(std::string_view text);

}  // namespace service
