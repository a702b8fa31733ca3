#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backup/dav_agent.hpp"
#include "error/result.hpp"

// Reading a WebDAV server's answers: whether a request succeeded, the
// server's own message when it did not, and the multistatus document of a
// listing.
namespace backup {

// Carried by a failed answer: the status and the server's message, when
// the answer has them (a 207 with a failing inner status has neither).
struct DavFailure {
  std::optional<std::uint16_t> status;
  std::optional<std::string> server_message;
};

// 2xx other than 207 succeeds; a 207 succeeds when every status its body
// lists is 2xx; anything else fails with DavFailure.
Status judge_answer(const DavResponse& response);

// The text of an XML error document's <message>, else the whole body.
std::string server_message(std::string_view body);

struct MultistatusEntry {
  std::string href;  // as the server wrote it
  std::optional<std::string> last_modified;
  bool collection = false;
  std::vector<std::uint16_t> statuses;
};

// The <response> elements of a multistatus document, in document order;
// element names are matched without their namespace prefix.
Result<std::vector<MultistatusEntry>> read_multistatus(std::string_view xml);

// "Tue, 01 Apr 2025 08:00:00 GMT"
std::optional<std::chrono::sys_seconds> parse_http_date(std::string_view text);

}  // namespace backup
