/*
 * Turns a status filter into number ranges and times one request against a URL.
 * parse_expected_status() builds the ranges, and measure_delay() fetches the URL and then asks the
 * ranges whether the reply's status counts. The delay and the status verdict are kept apart in the
 * outcome, so a reply can have a good delay and still be unexpected.
 */
#include "mihomo_standin/delay_test.hpp"

#include <charconv>

#include "mihomo_standin/http_fetch.hpp"

namespace standin {
namespace {

constexpr std::size_t kMaxRanges = 28;
// The core's own cap on one test, whatever timeout the caller asked for.
constexpr std::chrono::milliseconds kTestLimit{30000};

// The whole text must be one number: "200" gives 200, while "", "200x" and "2 0" give nothing.
std::optional<int> parse_code(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

bool ExpectedStatus::accepts(int status) const {
  if (ranges.empty()) return true;
  for (auto [low, high] : ranges) {
    if (status >= low && status <= high) return true;
  }
  return false;
}

// "200/300-399" becomes {200,200} and {300,399}. One bad item, a reversed range such as "399-300"
// or more than kMaxRanges items rejects the whole text.
std::optional<ExpectedStatus> parse_expected_status(std::string_view text) {
  ExpectedStatus out;
  if (text.empty() || text == "*") return out;
  std::size_t start = 0;
  // With <=, a trailing separator still yields a last empty item, so "200/" is rejected instead of
  // being read as "200".
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("/,", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view item = text.substr(start, end - start);
    std::size_t dash = item.find('-');
    auto low = parse_code(item.substr(0, dash));
    auto high = dash == std::string_view::npos ? low : parse_code(item.substr(dash + 1));
    if (!low || !high || *low > *high) return std::nullopt;
    out.ranges.emplace_back(*low, *high);
    if (out.ranges.size() > kMaxRanges) return std::nullopt;
    start = end + 1;
  }
  return out;
}

boost::asio::awaitable<DelayOutcome> measure_delay(NameLookup& names, std::string url,
                                                   std::chrono::milliseconds timeout, bool unified,
                                                   const ExpectedStatus& expected) {
  FetchOptions options;
  options.head = true;
  options.timeout = std::min(timeout, kTestLimit);
  options.time_second_request = unified;
  auto reply = co_await fetch(names, std::move(url), options);
  DelayOutcome outcome;
  if (!reply.ok()) {
    outcome.failure = reply.error().is<TimedOut>() ? DelayFailure::timeout : DelayFailure::failed;
    co_return outcome;
  }
  outcome.delay = static_cast<int>(reply->elapsed.count());
  outcome.failure = outcome.delay > 0 ? DelayFailure::none : DelayFailure::failed;
  if (outcome.failure != DelayFailure::none) outcome.delay = 0;
  // The status is judged even when the delay was just turned into a failure, so callers must look
  // at both fields.
  outcome.expected = expected.accepts(static_cast<int>(reply->status));
  co_return outcome;
}

}  // namespace standin
