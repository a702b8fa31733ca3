#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "media_unlock/client.hpp"
#include "media_unlock/service_kind.hpp"
#include "media_unlock/types.hpp"
#include "runtime/task.hpp"

// The dispatch from a service kind to its probe and the runners of the
// check commands: all services at most four at a time, or one by name,
// each check under a time limit.
//
//   auto items = co_await run_all_checks(client, [&](const UnlockItem& item) { send(item); });
namespace media_unlock {

inline constexpr std::size_t kChecksInFlight = 4;
inline constexpr std::chrono::milliseconds kCheckLimit{15'000};

using ResultCallback = std::function<void(const UnlockItem&)>;

// The kind's probe, run to its end.
runtime::Task<UnlockItem> check_service(ServiceKind kind, std::shared_ptr<const CheckClient> client);

// The check under `limit`; past it the check is dropped with its requests
// and the result is "Failed" without a region.
runtime::Task<UnlockItem> check_with_timeout(std::shared_ptr<const CheckClient> client, ServiceKind kind,
                                             std::chrono::milliseconds limit = kCheckLimit);

// Every service, started in table order with at most four running; each
// item goes to `on_item` as its check ends, then into the list.
runtime::Task<std::vector<UnlockItem>> run_all_checks(std::shared_ptr<const CheckClient> client, ResultCallback on_item,
                                                      std::chrono::milliseconds limit = kCheckLimit);

// The service of that display name, checked in the caller's task; an
// unknown name gives "未知的流媒体检测项目: {name}".
runtime::Task<Result<UnlockItem>> check_service_by_name(std::shared_ptr<const CheckClient> client, std::string name,
                                                        std::chrono::milliseconds limit = kCheckLimit);

}  // namespace media_unlock
