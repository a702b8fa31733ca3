// A reply body decoded on another thread while the connection appends it.
#include "mihomo-control/client/body_feed.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "json/decode.hpp"
#include "json/writer.hpp"

namespace mihomo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string large_document() {
  std::string text = R"({"proxies": [)";
  for (int i = 0; i < 3000; ++i) {
    if (i > 0) text += ", ";
    text += R"({"name": "node-)" + std::to_string(i) + R"(", "history": [{"delay": )" + std::to_string(i % 900) +
            R"(}], "note": "\u00e9\"x\""})";
  }
  return text + "]}";
}

std::string outcome(const Result<json::JsonValue>& value) {
  return value.ok() ? json::to_text(*value) : "failed " + value.error().message();
}

// The decode of the feed on a thread of its own while `feed_in` runs here.
template <class F>
std::string decoded_while(BodyFeed& feed, F feed_in) {
  auto decoded = std::async(std::launch::async, [&feed] { return outcome(json::from_source<json::JsonValue>(feed)); });
  feed_in();
  return decoded.get();
}

TEST(BodyFeedTest, TextAppendedInPiecesDecodesAsTheWholeText) {
  const std::string text = large_document();
  const std::string whole = outcome(json::from_text<json::JsonValue>(text));
  struct Case {
    const char* what;
    std::size_t announced;  // 0: unknown, as for a chunked body
    std::size_t piece;
  };
  for (const Case& c : {Case{"announced length", text.size(), 4096}, Case{"unknown length, grown", 0, 1000},
                        Case{"unknown length, tiny pieces", 0, 7}}) {
    BodyFeed feed(Clock::now() + 30s);
    const std::string got = decoded_while(feed, [&] {
      if (c.announced) feed.reserve(c.announced);
      for (std::size_t at = 0; at < text.size(); at += c.piece) feed.append(std::string_view(text).substr(at, c.piece));
      feed.close();
    });
    EXPECT_EQ(got, whole) << c.what;
  }
}

TEST(BodyFeedTest, ABodyCutShortEndsTheDecodeWithTheCutTextsFailure) {
  const std::string text = large_document().substr(0, 50000);
  BodyFeed feed(Clock::now() + 30s);
  const std::string got = decoded_while(feed, [&] {
    feed.append(text);
    feed.close();
  });
  EXPECT_EQ(got, outcome(json::from_text<json::JsonValue>(text)));
}

TEST(BodyFeedTest, TheDecoderWaitsNoLongerThanTheDeadline) {
  BodyFeed feed(Clock::now() + 200ms);
  feed.append(R"({"a": [1, 2)");
  const auto started = Clock::now();
  EXPECT_EQ(outcome(json::from_source<json::JsonValue>(feed)), "failed EOF while parsing a list at line 1 column 11");
  EXPECT_LT(Clock::now() - started, 10s);
}

TEST(BodyFeedTest, AReleasedFeedHoldsNoText) {
  BodyFeed feed(Clock::now() + 30s);
  feed.reserve(1024 * 1024);
  feed.append("[1]");
  feed.close();
  EXPECT_EQ(outcome(json::from_source<json::JsonValue>(feed)), "[1]");
  feed.release();
  EXPECT_EQ(feed.more(0), "");
}

}  // namespace
}  // namespace mihomo
