#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace standin {

class NameLookup;

// The `expected` query / `expected-status` key: codes and ranges separated by
// '/' or ','; empty or "*" accepts every status.
struct ExpectedStatus {
  std::vector<std::pair<int, int>> ranges;
  bool accepts(int status) const;
};
std::optional<ExpectedStatus> parse_expected_status(std::string_view text);

enum class DelayFailure { none, timeout, failed };

struct DelayOutcome {
  int delay = 0;  // whole milliseconds; 0 on failure
  DelayFailure failure = DelayFailure::failed;
  bool expected = false;  // the status was one the caller expects
};

// One HEAD of `url`, dialled directly, timed from before the dial to the
// response head. A measured 0 ms counts as a failure, as in the core.
boost::asio::awaitable<DelayOutcome> measure_delay(NameLookup& names, std::string url,
                                                   std::chrono::milliseconds timeout, bool unified,
                                                   const ExpectedStatus& expected);

}  // namespace standin
