#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The services the stand-in plays, one handler per host, answering as the
// services do for a visitor from Japan: the streaming checks' services and
// the IP lookup services of the front end's IP card.
namespace media_services {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;
  std::string host;  // from SNI, without port
  std::string target;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

struct Reply {
  unsigned status = 200;
  HeaderList headers;
  std::string body;
};

// Endpoint names (the fields of the client's host table) and their host
// names, in a stable order: "<endpoint with hyphens>.svc.test", or after
// serve_own_hosts() (called before serving) the services' own names, the
// client's default table. The IP lookup services follow under their own
// names, the front end's table, either way.
const std::vector<std::pair<std::string, std::string>>& endpoint_hosts();
void serve_own_hosts();
bool serves(const std::string& host);

// Which service a request belongs to: its host's service, the two
// catalogues of the video site told apart by their episode.
std::string service_of(const Request& request);

// Session state the handlers keep between requests.
// The IP lookup services' answers describing the visitor, each in its
// service's own form; none for other hosts and paths.
const std::vector<std::pair<std::string, std::string>>& lookup_hosts();
std::optional<Reply> lookup_answer(const Request& request);

class Services {
 public:
  Reply answer(const Request& request);

 private:
  Reply bahamut(const Request& request);
  Reply disney(const Request& request);

  std::mutex lock_;
  std::atomic<unsigned> next_id_{1};
  std::set<std::string> devices_;  // issued device ids
};

}  // namespace media_services
