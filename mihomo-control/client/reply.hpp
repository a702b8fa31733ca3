#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "error/result.hpp"
#include "mihomo-control/client/body_feed.hpp"
#include "mihomo-control/client/body_sink.hpp"
#include "mihomo-control/client/error.hpp"
#include "mihomo-control/client/http_client.hpp"
#include "mihomo-control/client/request.hpp"
#include "mihomo-control/models/json.hpp"
#include "mihomo-control/models/version.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/task.hpp"
#include "runtime/task_handle.hpp"

namespace mihomo {

// The core's answer as the reply convention sees it. The body is read for a
// refusal always and for a success only when asked.
struct CoreAnswer {
  unsigned status = 0;
  std::optional<Result<std::string>> body;
  bool success() const { return status >= 200 && status <= 299; }
};

// Sends the request; failures of the HTTP client itself are HttpClient. A
// body that `stream_body` takes as it arrives is left empty in the answer.
runtime::Task<Result<CoreAnswer>> send_request(MihomoRequest request, bool read_success_body,
                                               StreamBodyWhen stream_body = {});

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

// What a refusal's error text is made of: the message of the core's
// ErrorResponse, or the body exactly as received.
enum class RefusalText { ErrorResponse, AsReceived };

// FailedResponse with the core's message (or the body as received), or with
// the operation's failure text (ending in ", ") and the reason the body is
// none (or no ErrorResponse).
Error refusal_error(const CoreAnswer& answer, std::string_view failure_text,
                    RefusalText text = RefusalText::ErrorResponse);

// Bodies from this size on are decoded on a blocking thread: megabytes
// decoded on the task's strand would hold up its other I/O, such as a second
// query awaited together with this one.
inline constexpr std::size_t kBlockingDecodeBytes = 1024 * 1024;

// The decode as a job that owns the body, so an abandoned wait leaves it
// nothing dangling; the body is freed as soon as it is decoded.
template <class T>
auto decode_job(Result<std::string> body) {
  return [body = std::move(body)]() mutable {
    auto record = decode_body<T>(body);
    body = std::string();
    return record;
  };
}

template <class T>
runtime::Task<Result<T>> decode_answer(Result<std::string> body) {
  const bool large = body.ok() && body->size() >= kBlockingDecodeBytes;
  auto job = decode_job<T>(std::move(body));
  if (large && runtime::RuntimeHandle::try_current()) {
    co_return co_await runtime::spawn_blocking(std::move(job));
  }
  co_return job();
}

// A large 2xx body (or one of unknown length) decoded on a blocking thread
// while it arrives, so the decode ends soon after the body's last bytes
// rather than a whole decode later.
template <class T>
class StreamedDecode {
 public:
  // The connection closes the feed by the request's time-out `limit`; the
  // decoder's own bound, a second later, only backs that up.
  explicit StreamedDecode(std::chrono::nanoseconds limit)
      : deadline_(std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit) + std::chrono::seconds(1)) {}

  // For the HTTP client; this object outlives the request.
  StreamBodyWhen hook() {
    return [this](unsigned status, std::optional<std::uint64_t> length) { return start(status, length); };
  }
  bool started() const { return decoding_.has_value(); }

  // Once the request is over: the record, or why the body could not be read.
  runtime::Task<Result<T>> record(Result<std::string> body) {
    if (!body.ok()) co_return body.error();
    Result<Result<T>> joined = co_await decoding_->join();
    // The record holds all of it now; the text need not wait for the caller.
    feed_->release();
    if (!joined.ok()) co_return joined.error();
    co_return std::move(*joined);
  }

 private:
  std::shared_ptr<BodyFeed> start(unsigned status, std::optional<std::uint64_t> length) {
    if (status < 200 || status > 299 || (length && *length < kBlockingDecodeBytes)) return nullptr;
    auto runtime = runtime::RuntimeHandle::try_current();
    if (!runtime) return nullptr;
    feed_ = std::make_shared<BodyFeed>(deadline_);
    decoding_.emplace(runtime->spawn_owned(runtime->spawn_blocking(decode_job(feed_))));
    return feed_;
  }
  // The job holds the feed: an abandoned decode still ends at its text's end.
  static auto decode_job(std::shared_ptr<BodyFeed> feed) {
    return [feed = std::move(feed)]() -> Result<T> {
      auto decoded = deserialize_json<T>(static_cast<json::TextSource&>(*feed));
      if (!decoded.ok()) return Error("error decoding response body: " + decoded.error().message());
      return decoded;
    };
  }

  std::chrono::steady_clock::time_point deadline_;
  std::shared_ptr<BodyFeed> feed_;
  std::optional<runtime::TaskHandle<Result<T>>> decoding_;
};

template <class T>
runtime::Task<Result<T>> decoded_record(CoreAnswer answer, StreamedDecode<T>& streamed) {
  if (streamed.started()) co_return co_await streamed.record(std::move(*answer.body));
  co_return co_await decode_answer<T>(std::move(*answer.body));
}

// One request whose 2xx answer is read into T.
template <class T>
runtime::Task<Result<T>> fetch(MihomoRequest request, std::string failure_text,
                               RefusalText text = RefusalText::ErrorResponse) {
  StreamedDecode<T> streamed(request.timeout());
  QN_CO_TRY(auto answer, co_await send_request(std::move(request), true, streamed.hook()));
  if (!answer.success()) co_return refusal_error(answer, failure_text, text);
  auto record = co_await decoded_record<T>(std::move(answer), streamed);
  if (!record.ok()) co_return mihomo_error(MihomoErrorKind::HttpClient, record.error().message());
  co_return record;
}

// One request whose 2xx answer's text is handed over unread, for a caller
// that reads it (read_reply_text) only when it differs from the last one.
runtime::Task<Result<std::string>> fetch_text(MihomoRequest request, std::string failure_text,
                                              RefusalText text = RefusalText::ErrorResponse);

// One request whose 2xx answer goes to `sink` as it arrives and is kept
// nowhere else, whatever its length; a refusal is read whole for its error.
runtime::Task<Status> fetch_into(MihomoRequest request, std::string failure_text, std::shared_ptr<BodySink> sink,
                                 RefusalText text = RefusalText::ErrorResponse);

// A text fetch_text handed over, read into T with fetch's own failures.
template <class T>
runtime::Task<Result<T>> read_reply_text(Result<std::string> text) {
  if (!text.ok()) co_return text.error();
  auto record = co_await decode_answer<T>(std::move(text));
  if (!record.ok()) co_return mihomo_error(MihomoErrorKind::HttpClient, record.error().message());
  co_return record;
}

// One request without a reply record: a 2xx answer is dropped unread.
runtime::Task<Status> execute(MihomoRequest request, std::string failure_text);

}  // namespace mihomo
