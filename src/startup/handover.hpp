#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "error/result.hpp"
#include "runtime/task.hpp"
#include "startup/instance_record.hpp"

namespace server {

// The request a later start hands to the first instance: a deep link when
// its first argument begins with "quenor:", else showing the main window.
struct HandoverRequest {
  std::string target;  // path and query
};
HandoverRequest handover_request(const std::optional<std::string>& first_argument);

// One GET to 127.0.0.1 at the record's port with the token header, no
// proxy, the whole exchange within `limit`. True for a 2xx status, false for
// no answer or any other status (an instance still starting answers 503, and
// one that has not yet published its token 404). A 431 answer refuses the
// request itself, which a later attempt would send again unchanged: a
// failure naming the refusal.
runtime::Task<Result<bool>> send_handover(const InstanceRecord& record, const HandoverRequest& request,
                                          std::chrono::milliseconds limit);

}  // namespace server
