// The rules reply written while it is read gives the text, or the failure,
// of decoding Rules and writing it, whole or arriving in pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "mihomo-control/client/rules_text.hpp"
#include "mihomo-control/models/json.hpp"
#include "mihomo-control/models/rule.hpp"

namespace mihomo {
namespace {

// The text handed over a few bytes at a time, as a body arriving.
class Trickle final : public json::TextSource {
 public:
  explicit Trickle(std::string_view text) : text_(text) {}
  std::string_view more(std::size_t have) override {
    shown_ = std::min(text_.size(), std::max(shown_, have) + 7);
    return text_.substr(0, shown_);
  }

 private:
  std::string_view text_;
  std::size_t shown_ = 0;
};

// What the records' way gives: the written text or the failure's.
std::string by_records(std::string_view body) {
  auto rules = deserialize_json<Rules>(body);
  return rules.ok() ? reply_json_text(*rules) : "failed: " + rules.error().message();
}

std::string as_text(const Result<RulesText>& result) {
  return result.ok() ? result->text : "failed: " + result.error().message();
}

TEST(RulesTextTest, GivesTheRecordsTextOrFailure) {
  const std::string_view bodies[] = {
      R"({"rules":[{"index":0,"type":"DomainSuffix","payload":"a.example","proxy":"🇭🇰 香港 01","size":-1},)"
      R"({"index":1,"type":"Match","payload":"","proxy":"DIRECT","size":0}]})",
      R"({"rules":[{"type":"SomeFutureType","payload":"q\"u\\o\u0001\u00e9","proxy":"P","extra":{"hit":3},"x":[1]}]})",
      R"( {"before":{"rules":1},"rules":[{"index":7}],"after":[1,2]} )",
      R"({"rules":[]})",
      R"({})",
      R"({"other":true})",
      R"([[{"index":2,"proxy":"REJECT"}]])",
      R"([])",
      R"({"rules":[{}]})",
      R"({"rules":[],"rules":[]})",
      R"({"rules":null})",
      R"({"rules":{"index":1}})",
      R"({"rules":[1]})",
      R"({"rules":[{"index":"1"}]})",
      R"({"rules":[{"index":1,"index":2}]})",
      R"({"rules":[{"index":3000000000}]})",
      R"({"rules":[{"payload":"\ud800"}]})",
      R"([[],1])",
      R"(null)",
      R"("rules")",
      R"(12)",
      R"({"rules":[]} x)",
      R"({"rules":[{"index":1)",
      R"({"rules":[{"index":1},])",
      "",
  };
  for (std::string_view body : bodies) {
    const std::string expected = by_records(body);
    EXPECT_EQ(as_text(deserialize_json<RulesText>(body)), expected) << body;
    Trickle arriving(body);
    EXPECT_EQ(as_text(deserialize_json<RulesText>(arriving)), expected) << body;
  }
}

}  // namespace
}  // namespace mihomo
