#pragma once

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace standin {

// Test support, off unless its environment variables are set; it never
// changes what a route does, only whether a request reaches it.
//
// QUENOR_CORE_REQUEST_LOG=<file>: every controller request is appended as one
//   JSON line {"method","path","query","headers","body"}; the Authorization
//   header and the token query value are left out.
// QUENOR_CORE_FAULTS=<json>: {"ready_after_ms": N, "routes": [{"method": "GET",
//   "path": "/version", "status": 500, "body": "...", "delay_ms": 0,
//   "times": 1}]}. A route's path may end in "*" to match a prefix; without
//   "status" the request only waits "delay_ms" and then runs normally;
//   "times" limits how often a rule fires (default: always).
struct Fault {
  std::string method;
  std::string path;
  unsigned status = 0;
  std::string body;
  std::chrono::milliseconds delay{0};
  std::optional<int> times;
};

class TestSupport {
 public:
  static TestSupport from_environment();

  std::chrono::milliseconds ready_after() const { return ready_after_; }
  // The first rule for this request, counted as fired.
  std::optional<Fault> take_fault(const std::string& method, const std::string& path);
  void log_request(const std::string& method, const std::string& path, const std::string& query,
                   const std::map<std::string, std::string>& headers, const std::string& body);

 private:
  std::chrono::milliseconds ready_after_{0};
  std::vector<Fault> faults_;
  std::string request_log_;
};

}  // namespace standin
