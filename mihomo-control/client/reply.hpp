#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "error/result.hpp"
#include "mihomo-control/client/error.hpp"
#include "mihomo-control/client/http_client.hpp"
#include "mihomo-control/client/request.hpp"
#include "mihomo-control/models/json.hpp"
#include "mihomo-control/models/version.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/task.hpp"

namespace mihomo {

// The core's answer as the reply convention sees it. The body is read for a
// refusal always and for a success only when asked.
struct CoreAnswer {
  unsigned status = 0;
  std::optional<Result<std::string>> body;
  bool success() const { return status >= 200 && status <= 299; }
};

// Sends the request; failures of the HTTP client itself are HttpClient.
runtime::Task<Result<CoreAnswer>> send_request(MihomoRequest request, bool read_success_body);

// A body that is one JSON value of type T, or the client's decoding failure text.
template <class T>
Result<T> decode_body(const Result<std::string>& body) {
  if (!body.ok()) return body.error();
  auto decoded = deserialize_json<T>(*body);
  if (!decoded.ok()) return Error("error decoding response body: " + decoded.error().message());
  return decoded;
}

// The refusal's ErrorResponse, or why the body is none.
Result<ErrorResponse> refusal_body(const CoreAnswer& answer);

// FailedResponse with the core's message, or with the operation's failure
// text (ending in ", ") and the reason the body is no ErrorResponse.
Error refusal_error(const CoreAnswer& answer, std::string_view failure_text);

// Bodies from this size on are decoded on a blocking thread: megabytes
// decoded on the task's strand would hold up its other I/O, such as a second
// query awaited together with this one.
inline constexpr std::size_t kBlockingDecodeBytes = 1024 * 1024;

// The decode as a job that owns the body, so an abandoned wait leaves it
// nothing dangling; the body's memory goes back to the client for the next
// large reply.
template <class T>
auto decode_job(Result<std::string> body, std::shared_ptr<const HttpClient> client) {
  return [body = std::move(body), client = std::move(client)]() mutable {
    auto record = decode_body<T>(body);
    if (body.ok()) client->reply_buffers().give_back(std::move(*body));
    return record;
  };
}

template <class T>
runtime::Task<Result<T>> decode_answer(Result<std::string> body, std::shared_ptr<const HttpClient> client) {
  const bool large = body.ok() && body->size() >= kBlockingDecodeBytes;
  auto job = decode_job<T>(std::move(body), std::move(client));
  if (large && runtime::RuntimeHandle::try_current()) {
    co_return co_await runtime::spawn_blocking(std::move(job));
  }
  co_return job();
}

// One request whose 2xx answer is read into T.
template <class T>
runtime::Task<Result<T>> fetch(MihomoRequest request, std::string failure_text) {
  std::shared_ptr<const HttpClient> client = request.client();
  QN_CO_TRY(auto answer, co_await send_request(std::move(request), true));
  if (!answer.success()) co_return refusal_error(answer, failure_text);
  auto record = co_await decode_answer<T>(std::move(*answer.body), std::move(client));
  if (!record.ok()) co_return mihomo_error(MihomoErrorKind::HttpClient, record.error().message());
  co_return record;
}

// One request without a reply record: a 2xx answer is dropped unread.
runtime::Task<Status> execute(MihomoRequest request, std::string failure_text);

}  // namespace mihomo
