// The strict readers of the probes' JSON answers.
#include <gtest/gtest.h>

#include "json/decode.hpp"
#include "media_unlock/answer_records.hpp"

namespace media_unlock {
namespace {

template <class T>
std::string failure(std::string_view body) {
  Result<T> read = json::from_text<T>(body);
  return read.ok() ? "read" : read.error().message();
}

TEST(AnswerRecordsTest, DeviceAssertionAmongOtherMembers) {
  auto device = json::from_text<disney_plus::DeviceResponse>(
      R"({"grant":{"a":[1,2]},"assertion":"abc","list":[null,{}],"none":null})");
  ASSERT_TRUE(device.ok()) << device.error().message();
  EXPECT_EQ(device->assertion, "abc");
  auto bahamut = json::from_text<bahamut::DeviceResponse>("{\"deviceid\":\"a&b\"}\n\n");
  ASSERT_TRUE(bahamut.ok());
  EXPECT_EQ(bahamut->deviceid, "a&b");
}

TEST(AnswerRecordsTest, RefusalTexts) {
  using Device = disney_plus::DeviceResponse;
  EXPECT_EQ(failure<Device>(R"({"other":1})"), "missing field `assertion` at line 1 column 11");
  EXPECT_EQ(failure<Device>(R"({"assertion":"a","assertion":"b"})"), "duplicate field `assertion` at line 1 column 28");
  EXPECT_EQ(failure<Device>(R"({"assertion":null})"), "invalid type: null, expected a string at line 1 column 17");
  EXPECT_EQ(failure<Device>(R"({"Assertion":"a"})"), "missing field `assertion` at line 1 column 17");
  EXPECT_EQ(failure<Device>(R"("assertion")"),
            R"(invalid type: string "assertion", expected struct DeviceResponse at line 1 column 11)");
  EXPECT_EQ(failure<Device>(R"({"assertion":"a"} {})"), "trailing characters at line 1 column 19");
  EXPECT_NE(failure<Device>(""), "read");
  EXPECT_EQ(failure<disney_plus::TokenResponse>(R"({"refreshToken":"t"})"),
            "missing field `refresh_token` at line 1 column 20");
}

TEST(AnswerRecordsTest, SpeedTestTargetsReadWhole) {
  auto empty = json::from_text<netflix::FastResponse>(R"({"targets":[]})");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->targets.empty());
  auto listed = json::from_text<netflix::FastResponse>(
      R"({"client":{},"targets":[{"name":"x","location":{"city":"Tokyo","country":"JP"}}]})");
  ASSERT_TRUE(listed.ok()) << listed.error().message();
  EXPECT_EQ(listed->targets.at(0).location.country, "JP");
  EXPECT_EQ(failure<netflix::FastResponse>(R"({"targets":[{"name":"x"}]})"),
            "missing field `location` at line 1 column 24");
  EXPECT_EQ(failure<netflix::FastResponse>(R"({"targets":[{"location":{"city":"x"}}]})"),
            "missing field `country` at line 1 column 36");
  EXPECT_EQ(failure<netflix::FastResponse>(R"({"targets":{}})"),
            "invalid type: map, expected a sequence at line 1 column 11");
}

TEST(AnswerRecordsTest, BilibiliCodeIsAnExactSigned64BitInteger) {
  using bilibili::BilibiliResponse;
  for (const char* body : {R"({"code":0})", R"({"code":-412})", R"({"code":9223372036854775807})"}) {
    EXPECT_EQ(failure<BilibiliResponse>(body), "read") << body;
  }
  EXPECT_EQ(failure<BilibiliResponse>(R"({"code":1.0})"),
            "invalid type: floating point `1.0`, expected i64 at line 1 column 11");
  EXPECT_EQ(failure<BilibiliResponse>(R"({"code":1e3})"),
            "invalid type: floating point `1000.0`, expected i64 at line 1 column 11");
  EXPECT_EQ(failure<BilibiliResponse>(R"({"code":9223372036854775808})"),
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 27");
  EXPECT_EQ(failure<BilibiliResponse>(R"({"code":"0"})"),
            R"(invalid type: string "0", expected i64 at line 1 column 11)");
  EXPECT_EQ(failure<BilibiliResponse>(R"({"code":null})"), "invalid type: null, expected i64 at line 1 column 12");
}

}  // namespace
}  // namespace media_unlock
