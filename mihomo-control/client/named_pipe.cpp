/*
 * Opens the controller pipe for the stream code and turns a failed connect into the client's own
 * error type, after logging it at debug level.
 */
#include "mihomo-control/client/named_pipe.hpp"

#include <fmt/format.h>

#include "brookwend/filter.hpp"
#include "logging/log.hpp"
#include "mihomo-control/client/error.hpp"
#include "platform/pipe_connect.hpp"

namespace mihomo::stream {
namespace {
constexpr std::string_view kLogModule = "mihomo_control::stream::named_pipe";
}

runtime::Task<Result<platform::PipeStream>> connect_named_pipe(std::string pipe_name, std::chrono::milliseconds bound) {
  auto pipe = co_await platform::connect_pipe(pipe_name, {.timeout = bound});
  if (pipe.ok()) co_return std::move(*pipe);
  // The innermost cause goes into both the log line and the returned error. The reference points
  // into pipe's error, so pipe must stay untouched until both are written.
  const std::string& cause = pipe.error().root_message();
  QN_LOG_TARGET(logging::Level::Debug, brookwend::filter::kCoreControlTarget, "failed to connect to named pipe: {}, {}",
                pipe_name, cause);
  co_return mihomo_error(MihomoErrorKind::FailedResponse,
                         fmt::format("Failed to connect to named pipe: {}, {}", pipe_name, cause));
}

}  // namespace mihomo::stream
