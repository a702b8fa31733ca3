#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error/result.hpp"
#include "runtime/task.hpp"

// The HTTP agent of one WebDAV handle: its own connection pool, a total
// time limit per request, a fixed user agent and HTTP Basic credentials,
// which are sent only to the origin of the base URL. Redirects are followed
// here, at most four in a chain.
namespace backup {

struct DavAgentSettings {
  std::string base_url;  // without a trailing "/"
  std::string username;
  std::string password;
  std::string user_agent;
  std::chrono::milliseconds timeout{30000};
};

struct DavRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct DavResponse {
  std::uint16_t status = 0;
  std::string content_type;
  std::string body;
};

// The path appended to the base URL: each "/"-separated piece of `path`
// percent-encoded as one segment, as written (an escape in a name stays a
// literal '%'), empty pieces skipped, a trailing "/" kept.
std::string dav_url(std::string_view base_url, std::string_view path);
// One path segment, every byte but the unreserved ones percent-encoded.
std::string dav_segment(std::string_view text);

class DavAgent : public std::enable_shared_from_this<DavAgent> {
 public:
  explicit DavAgent(DavAgentSettings settings);
  ~DavAgent();
  DavAgent(const DavAgent&) = delete;
  DavAgent& operator=(const DavAgent&) = delete;

  const DavAgentSettings& settings() const { return settings_; }

  // Sends the request on a blocking thread. Cancelling the caller aborts the
  // transfer at its next progress step.
  runtime::Task<Result<DavResponse>> send(DavRequest request) const;

 private:
  struct Pool;
  Result<DavResponse> perform(const DavRequest& request, const std::atomic<bool>& cancelled) const;
  // The blocking job of send(), built outside the coroutine.
  static auto job(std::shared_ptr<const DavAgent> self, DavRequest request,
                  std::shared_ptr<const std::atomic<bool>> cancelled) {
    return [self = std::move(self), request = std::move(request), cancelled = std::move(cancelled)] {
      return self->perform(request, *cancelled);
    };
  }

  DavAgentSettings settings_;
  std::unique_ptr<Pool> pool_;
};

}  // namespace backup
