#pragma once

#include <memory>
#include <string>

#include "error/result.hpp"
#include "media_unlock/client.hpp"
#include "runtime/task.hpp"

namespace media_unlock_checker {

inline constexpr std::string_view kCheckUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/122.0.0.0 "
    "Safari/537.36";

// The client of one checking call: every request through the running
// core's mixed port (asked for again on each call), the program's trust
// store, the given service hosts. Fails with "创建代理失败: {}" or
// "创建HTTP客户端失败: {}".
runtime::Task<Result<std::shared_ptr<const media_unlock::CheckClient>>> build_check_client(
    media_unlock::ServiceHosts hosts);

}  // namespace media_unlock_checker
