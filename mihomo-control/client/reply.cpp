/*
 * Sends a prepared request and sorts the outcome into a result or an error. The fetching and
 * executing functions all go through send_request, which turns transport failures into HttpClient
 * errors but passes a refusal on as an ordinary answer. Each caller therefore checks success()
 * itself and has refusal_error build the FailedResponse error.
 */
#include "mihomo-control/client/reply.hpp"

#include "brookwend/text.hpp"

namespace mihomo {
namespace {

bool read_all(unsigned) { return true; }
// Chosen when a success body is unwanted: a 204 goes unread, while a 404 is still read because its
// text feeds the error.
bool read_refusals(unsigned status) { return status < 200 || status > 299; }

}  // namespace

runtime::Task<Result<CoreAnswer>> send_request(MihomoRequest request, bool read_success_body,
                                               StreamBodyWhen stream_body) {
  auto client = request.client();
  auto reply = co_await client->send(std::move(request).take(), read_success_body ? read_all : read_refusals,
                                     std::move(stream_body));
  if (!reply.ok()) co_return mihomo_error(MihomoErrorKind::HttpClient, reply.error().message());
  co_return CoreAnswer{reply->status, std::move(reply->body)};
}

Result<ErrorResponse> refusal_body(const CoreAnswer& answer) {
  if (!answer.body) return Error("error reading response body: body not read");
  return decode_body<ErrorResponse>(*answer.body);
}

Error refusal_error(const CoreAnswer& answer, std::string_view failure_text, RefusalText text) {
  if (text == RefusalText::AsReceived) {
    // Two layers are checked: the optional is empty if the body was not read, and the Result
    // inside holds an error if reading it failed.
    if (answer.body && answer.body->ok()) {
      return mihomo_error(MihomoErrorKind::FailedResponse, brookwend::lossy_utf8(**answer.body));
    }
    const std::string reason =
        answer.body ? answer.body->error().message() : "error reading response body: body not read";
    return mihomo_error(MihomoErrorKind::FailedResponse, fmt::format("{}{}", failure_text, reason));
  }
  auto body = refusal_body(answer);
  if (body.ok()) return mihomo_error(MihomoErrorKind::FailedResponse, std::move(body->message));
  return mihomo_error(MihomoErrorKind::FailedResponse, fmt::format("{}{}", failure_text, body.error().message()));
}

runtime::Task<Result<std::string>> fetch_text(MihomoRequest request, std::string failure_text, RefusalText text) {
  QN_CO_TRY(auto answer, co_await send_request(std::move(request), true));
  if (!answer.success()) co_return refusal_error(answer, failure_text, text);
  // Needs the body to be present, which is why the request was sent with read_success_body true.
  Result<std::string> body = std::move(*answer.body);
  // The core accepted the request but its body broke off, so this counts as HttpClient rather than
  // FailedResponse.
  if (!body.ok()) co_return mihomo_error(MihomoErrorKind::HttpClient, body.error().message());
  co_return body;
}

runtime::Task<Status> fetch_into(MihomoRequest request, std::string failure_text, std::shared_ptr<BodySink> sink,
                                 RefusalText text) {
  auto to_sink = [sink = std::move(sink)](unsigned status, std::optional<std::uint64_t>) -> std::shared_ptr<BodySink> {
    // Declining a refusal, say a 404, keeps its text out of the sink and in the answer, where
    // refusal_error looks for it.
    if (status < 200 || status > 299) return nullptr;
    return sink;
  };
  QN_CO_TRY(auto answer, co_await send_request(std::move(request), true, std::move(to_sink)));
  if (!answer.success()) co_return refusal_error(answer, failure_text, text);
  // The text went to the sink, but a failed read still shows here; the sink may by then hold part
  // of the body.
  if (!answer.body->ok()) co_return mihomo_error(MihomoErrorKind::HttpClient, answer.body->error().message());
  co_return Status{};
}

runtime::Task<Status> execute(MihomoRequest request, std::string failure_text) {
  QN_CO_TRY(auto answer, co_await send_request(std::move(request), false));
  if (!answer.success()) co_return refusal_error(answer, failure_text);
  co_return Status{};
}

}  // namespace mihomo
