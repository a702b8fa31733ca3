// The probes' support routines, the result record and the page classifiers.
#include <gtest/gtest.h>

#include <regex>

#include "json/decode.hpp"
#include "media_unlock/classifiers.hpp"
#include "media_unlock/country_codes.hpp"
#include "media_unlock/types.hpp"
#include "media_unlock/utils.hpp"

namespace media_unlock {
namespace {

const std::string kUs = "\U0001F1FA\U0001F1F8";
const std::string kGb = "\U0001F1EC\U0001F1E7";

TEST(TraceCountryTest, FirstLocLineWhateverTheBreaks) {
  struct Case {
    std::string page;
    std::optional<std::string> country;
  };
  const Case cases[] = {
      {"fl=1\r\nip=1.2.3.4\r\nloc=JP\r\n", "JP"},
      {"fl=1\nip=1.2.3.4\nloc=JP\n", "JP"},
      {"fl=1\nloc=JP", "JP"},
      {"fl=1\nloc=JP\r", "JP\r"},
      {"fl=1\n loc=JP\n", std::nullopt},
      {"LOC=JP\n", std::nullopt},
      {"loc=SG\nloc=US\n", "SG"},
      {"loc=\n", ""},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(trace_country(c.page), c.country) << c.page;
}

TEST(StatusVerdictTest, RangesAndRefusals) {
  for (std::uint16_t code : {200, 204, 299}) EXPECT_EQ(status_verdict(code), std::nullopt) << code;
  for (std::uint16_t code : {300, 404, 429, 500}) EXPECT_EQ(status_verdict(code), "Failed") << code;
  for (std::uint16_t code : {403, 451}) EXPECT_EQ(status_verdict(code), "No") << code;
}

TEST(CountryFlagTest, Alpha2AndAlpha3CodesInAnyCase) {
  EXPECT_EQ(countries().size(), 249u);
  EXPECT_EQ(country_flag("us"), kUs);
  EXPECT_EQ(country_flag("US"), kUs);
  EXPECT_EQ(country_flag("usa"), kUs);
  EXPECT_EQ(country_flag("gb"), kGb);
  EXPECT_EQ(kUs.size(), 8u);
  for (const char* code : {"uk", "eu", "", "u", "usaa", "12"}) EXPECT_EQ(country_flag(code), std::nullopt) << code;
}

TEST(FormatRegionTest, FlagThenTheCodeUnchanged) {
  EXPECT_EQ(format_region("US"), kUs + "US");
  EXPECT_EQ(format_region("us"), kUs + "us");
  EXPECT_EQ(format_region("USA"), kUs + "USA");
  EXPECT_EQ(format_region("XX"), "XX");
  EXPECT_EQ(format_region(""), "");
  EXPECT_EQ(UnlockItem::with_region_code("Gemini", "Yes", "JP").region, format_region("JP"));
  EXPECT_EQ(UnlockItem::with_region_code("Claude", "Yes", "").region, std::optional<std::string>(""));
}

TEST(ExtractJsonStringTest, TextualSearchFromTheFirstOccurrence) {
  struct Case {
    std::string page;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {R"({"region": "SG"})", "SG"},
      {R"({"region":SG})", std::nullopt},
      {R"({"kind":"region","region":"SG"})", "SG"},
      {R"({"region":"S\"G"})", "S\\"},
      {R"({"region":"\u0053G"})", "\\u0053G"},
      {R"({"region":""})", ""},
      {R"({"region":12})", std::nullopt},
      {R"({"region":"SG)", std::nullopt},
      {"{\"region\":\xE3\x80\x80\"SG\"}", "SG"},
      {R"({"other":"SG"})", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<std::string_view> got = extract_json_string(c.page, "region");
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.value) << c.page;
  }
}

TEST(FindJsonTest, DirectMemberFirstThenMembersInKeyOrder) {
  auto doc = json::parse(R"({"b":{"x":true},"a":{"x":false}})");
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(find_json_bool(*doc, "x"), false);
  doc = json::parse(R"({"x":"text","y":{"x":true}})");
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(find_json_bool(*doc, "x"), true);
  EXPECT_EQ(find_json_string(*doc, "x"), "text");
  doc = json::parse(R"([{"c":1},{"d":[{"countryCode":"US"}]},{"countryCode":"JP"}])");
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(find_json_string(*doc, "countryCode"), "US");
  EXPECT_EQ(find_json_bool(*doc, "countryCode"), std::nullopt);
}

TEST(CheckTimeTest, LocalTimeInTwentyFourHourForm) {
  const std::string now = check_time_now();
  EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d{2}-\d{2} ([01]\d|2[0-3]):[0-5]\d:[0-5]\d)"))) << now;
}

TEST(UnlockItemTest, PendingListAndJsonForm) {
  const std::vector<UnlockItem> items = default_unlock_items();
  ASSERT_EQ(items.size(), 13u);
  EXPECT_EQ(json::to_text(items.front()),
            R"({"name":"哔哩哔哩大陆","status":"Pending","region":null,"check_time":null})");
  EXPECT_EQ(items.back().name, "TikTok");
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].name, display_name(kServiceKinds[i]));
  UnlockItem checked{"Netflix", "Yes", std::nullopt, "2024-03-07 09:05:01"};
  EXPECT_EQ(json::to_text(checked),
            R"({"name":"Netflix","status":"Yes","region":null,"check_time":"2024-03-07 09:05:01"})");
  checked.region = format_region("JP");
  EXPECT_EQ(json::to_text(checked),
            "{\"name\":\"Netflix\",\"status\":\"Yes\",\"region\":\"\U0001F1EF\U0001F1F5JP\",\"check_time\":\"2024-03-"
            "07 09:05:01\"}");
}

TEST(UnlockItemTest, LookupByExactDisplayName) {
  EXPECT_EQ(find_service_by_name("Netflix"), ServiceKind::Netflix);
  EXPECT_EQ(find_service_by_name("哔哩哔哩港澳台"), ServiceKind::BilibiliHkMoTw);
  for (const char* name : {"netflix", "Netflix ", "", " Netflix"}) EXPECT_EQ(find_service_by_name(name), std::nullopt);
  const std::size_t bytes[] = {18, 21, 11, 6, 6, 7, 15, 13, 7, 7, 11, 7, 6};
  for (std::size_t i = 0; i < kServiceKinds.size(); ++i) EXPECT_EQ(display_name(kServiceKinds[i]).size(), bytes[i]);
}

TEST(YoutubeClassifierTest, PhrasesAndStatus) {
  using youtube::youtube_status;
  EXPECT_EQ(youtube_status(403, "YouTube Premium is not available in your country"), "No");
  EXPECT_EQ(youtube_status(200, "<html>nothing here</html>"), "Failed");
  EXPECT_EQ(youtube_status(200, "Watch AD-Free"), "Yes");
  EXPECT_EQ(youtube_status(200, R"({"browseId":"SPunlimited"})"), "Yes");
  EXPECT_EQ(youtube_status(500, "YouTube Premium"), "Failed");
  EXPECT_EQ(youtube_status(200, "Premium is not available in your region"), "No");
}

TEST(YoutubeClassifierTest, CountryFromKeysOrElement) {
  using youtube::youtube_country;
  EXPECT_EQ(youtube_country(R"({"GL":"us"})"), "US");
  EXPECT_EQ(youtube_country(R"({"GL":1,"countryCode":"de"})"), "DE");
  EXPECT_EQ(youtube_country(R"({"GL":""})"), "");
  EXPECT_EQ(youtube_country(R"(<span id="country-code">  jp </span>)"), "JP");
  EXPECT_EQ(youtube_country(R"(<span id='country-code'>kr</span>)"), "KR");
  EXPECT_EQ(youtube_country(R"(<span id="country-code"></span>)"), std::nullopt);
  EXPECT_EQ(youtube_country("plain page"), std::nullopt);
}

TEST(SpotifyClassifierTest, StatusAndRegions) {
  using namespace spotify;
  EXPECT_EQ(spotify_status(451, ""), "No");
  EXPECT_EQ(spotify_status(302, ""), "Failed");
  EXPECT_EQ(spotify_status(200, "NOT AVAILABLE IN YOUR COUNTRY"), "No");
  EXPECT_EQ(spotify_status(200, "{}"), "Yes");
  EXPECT_EQ(spotify_region_from_url("https://www.spotify.com/us/signup"), kUs + "US");
  EXPECT_EQ(spotify_region_from_url("https://www.spotify.com/tw-zh/premium"), "\U0001F1F9\U0001F1FCTW");
  EXPECT_EQ(spotify_region_from_url("https://www.spotify.com/api/content"), std::nullopt);
  EXPECT_EQ(spotify_region_from_url("https://www.spotify.com/"), std::nullopt);
  EXPECT_EQ(spotify_region_from_url("https://www.spotify.com/-en/x"), "");
  EXPECT_EQ(spotify_region_from_page(R"({"countryCode":"gb"})"), kGb + "GB");
  EXPECT_EQ(spotify_region_from_page(R"({"countryCode": "gb"})"), std::nullopt);
  EXPECT_EQ(spotify_region_from_page(R"({"countryCode":""})"), std::nullopt);
}

TEST(TiktokClassifierTest, StatusAndRegion) {
  using namespace tiktok;
  EXPECT_EQ(tiktok_status(200, "Access Denied"), "No");
  EXPECT_EQ(tiktok_status(200, "<html>feed</html>"), "Yes");
  EXPECT_EQ(tiktok_status(404, ""), "Failed");
  EXPECT_EQ(tiktok_status(451, ""), "No");
  EXPECT_EQ(tiktok_region(R"({"region":"us-east"})"), kUs + "US");
  EXPECT_EQ(tiktok_region(R"({"region":""})"), std::nullopt);
  EXPECT_EQ(tiktok_region(R"({"region":"-"})"), std::nullopt);
}

}  // namespace
}  // namespace media_unlock
