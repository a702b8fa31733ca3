// A text read as it arrives reads like the whole text: the same values, and
// the same failures at the same places, wherever the pieces end.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "json/decode.hpp"
#include "json/failure.hpp"
#include "json/text_reader.hpp"
#include "json/writer.hpp"

namespace {

// Hands out `piece` more bytes a call, each time as a fresh copy of the
// text so far (the earlier copies kept), so a reader holding on to an old
// text shows.
class PieceSource final : public json::TextSource {
 public:
  PieceSource(std::string text, std::size_t piece) : text_(std::move(text)), piece_(piece) {}
  std::string_view more(std::size_t have) override {
    const std::size_t size = std::min(text_.size(), have + piece_);
    copies_.push_back(text_.substr(0, size));
    return copies_.back();
  }

 private:
  std::string text_;
  std::size_t piece_;
  std::deque<std::string> copies_;
};

// The value's compact text, or the failure's message.
std::string outcome(const Result<json::JsonValue>& value) {
  return value.ok() ? "ok " + json::to_text(*value) : "failed " + value.error().message();
}

const std::vector<std::string>& documents() {
  static const std::vector<std::string> docs = {
      R"( {"a": [1, -2, 3.5e2, 0, -0.0, 18446744073709551615], "b\n": {"c": null}, "e": true, "f": false} )",
      R"(["x\u00e9\ud83d\ude00y", "tab\there \"q\" \\ \/", ")" + std::string(150, 'p') + R"(\n", "caf)" + "\xc3\xa9" +
          R"("])",
      "[" + std::string(70, ' ') + "[[], {}], 12345678901234567890123]",
      R"({"a": 1e400})",
      R"([1, ])",
      R"({"a" 1})",
      "[\"a\x01\"]",
      R"(["\x"])",
      R"(["\ud800"])",
      R"(["\udc00x"])",
      "[\"\xff\"]",
      "[\"\xe0\x80\x80\"]",
      R"(1 2)",
      R"(tru)",
      R"([01])",
      R"([1.])",
  };
  return docs;
}

TEST(TextSourceTest, ValuesAndFailuresAreThoseOfTheWholeText) {
  for (const std::string& doc : documents()) {
    const std::string whole = outcome(json::from_text<json::JsonValue>(doc));
    for (std::size_t piece : {1, 3, 64, 4096}) {
      PieceSource source(doc, piece);
      EXPECT_EQ(outcome(json::from_source<json::JsonValue>(source)), whole) << doc << " in pieces of " << piece;
    }
  }
}

// Every cut of a text fails where and as the whole cut text does.
TEST(TextSourceTest, EveryTruncationFailsAsTheTruncatedText) {
  for (const std::string& doc : {documents()[0], documents()[1]}) {
    for (std::size_t cut = 0; cut < doc.size(); ++cut) {
      const std::string text = doc.substr(0, cut);
      PieceSource source(text, 5);
      EXPECT_EQ(outcome(json::from_source<json::JsonValue>(source)), outcome(json::from_text<json::JsonValue>(text)))
          << cut;
    }
  }
}

// What the unchecked skip passes over, and what follows it, read piece by piece.
std::string skipped_walk(json::TextReader& r) {
  try {
    std::string out;
    r.begin_array();
    while (r.next_element()) {
      if (r.peek() == json::Token::String) {
        out += "string " + std::string(r.read_string()) + ";";
      } else {
        out += "skipped " + std::string(r.skip_unchecked()) + ";";
      }
    }
    r.finish();
    return out;
  } catch (const json::DecodeFailure& f) {
    return std::string("failed ") + f.what();
  }
}

TEST(TextSourceTest, UncheckedSkipEndsWhereTheWholeTextEndsIt) {
  const std::string big = R"({"k": ")" + std::string(200, 'v') + R"(\"]", "l": [[1], {"m": "}{"}]})";
  const std::vector<std::string> texts = {
      "[" + big + ", \"after\", " + big + "]",
      R"([{"a": "\\"}, "x", [[[]]]])",
      "[" + big.substr(0, 150),
      R"([[1, 2}])",
  };
  for (const std::string& text : texts) {
    json::TextReader whole(text);
    const std::string expected = skipped_walk(whole);
    for (std::size_t piece : {1, 7, 63, 65}) {
      PieceSource source(text, piece);
      json::TextReader pieces(source);
      EXPECT_EQ(skipped_walk(pieces), expected) << text << " in pieces of " << piece;
    }
  }
}

}  // namespace
