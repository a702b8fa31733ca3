/*
 * Feeds parse_remote_response with an address, response headers and a body, and checks the profile
 * data it derives from them. The body decides whether the response is accepted; the headers supply
 * usage figures, the update interval, the home page and the file name. A header that cannot be
 * used does not fail the response: its value stays unset or zero, and the file name falls back to
 * the address.
 */
#include <gtest/gtest.h>

#include "config/profiles/remote_response.hpp"

namespace prfitem {
namespace {

// The last path segment, percent-decoded and without the query, gives "My Profile.yaml", the name
// expected wherever no header supplies one.
constexpr std::string_view kUrl = "https://sub.example.test/api/My%20Profile.yaml?token=1";
constexpr std::string_view kBody = "proxies: []\n";

RemoteProfileMeta parsed(const ResponseHeaders& headers, std::string_view url = kUrl) {
  auto meta = parse_remote_response(url, headers, kBody);
  EXPECT_TRUE(meta.ok()) << meta.error().chain();
  return meta.ok() ? *meta : RemoteProfileMeta{};
}

// Leading byte order marks are removed, even two in a row. A list or a bare text is valid YAML but
// not a mapping, so both count as invalid. proxies must be a top-level key: nested under another
// it does not help.
TEST(RemoteResponseTest, BodiesThatAreNoProfileFail) {
  struct Case {
    std::string body;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF\xEF\xBB\xBFproxies: []", std::nullopt},
      {"proxy-providers: {}", std::nullopt},
      {"- a\n- b", "the remote profile data is invalid yaml"},
      {"just text", "the remote profile data is invalid yaml"},
      {"rules: []\nnested: {proxies: []}", "profile does not contain `proxies` or `proxy-providers`"},
  };
  for (const Case& c : cases) {
    auto meta = parse_remote_response(kUrl, {}, c.body);
    if (!c.error) {
      ASSERT_TRUE(meta.ok()) << c.body;
      EXPECT_FALSE(meta->text.starts_with("\xEF\xBB\xBF"));
      continue;
    }
    ASSERT_FALSE(meta.ok()) << c.body;
    EXPECT_EQ(meta.error().chain(), *c.error);
  }
}

// Header names match in any case, also behind a prefix ending in a hyphen. Fractions and exponents
// work for upload and download only: download=2.5e3 gives 2500, but total=1.5e10 gives 0. Keys are
// exact, so "upload =5" with its space is passed over, and after the unusable download=x the next
// download counts. A non-ASCII value gives zeros, not an unset record. An interval of +24 hours
// becomes 1440 minutes.
TEST(RemoteResponseTest, HeadersGiveUsageIntervalPageAndName) {
  struct Case {
    std::string name;
    ResponseHeaders headers;
    std::optional<PrfExtra> extra;
    std::optional<std::uint64_t> interval;
    std::optional<std::string> home;
    std::optional<std::string> file_name = "My Profile.yaml";
  };
  const Case cases[] = {
      {"figures",
       {{"subscription-userinfo", "upload=1024; download=2.5e3; total=4096; expire=86400"}},
       PrfExtra{1024, 2500, 4096, 86400},
       std::nullopt,
       std::nullopt},
      {"float only for up and down",
       {{"Subscription-Userinfo", "total=1.5e10; upload=-1; download=+7"}},
       PrfExtra{0, 7, 0, 0},
       std::nullopt,
       std::nullopt},
      {"exact keys, first usable part",
       {{"subscription-userinfo", "upload =5; Upload=5; download=x; download=7"}},
       PrfExtra{0, 7, 0, 0},
       std::nullopt,
       std::nullopt},
      {"prefixed with a hyphen",
       {{"x-subscription-userinfo", "total=3"}},
       PrfExtra{0, 0, 3, 0},
       std::nullopt,
       std::nullopt},
      {"prefixed without a hyphen", {{"xsubscription-userinfo", "total=3"}}, std::nullopt, std::nullopt, std::nullopt},
      {"non-ASCII value",
       {{"subscription-userinfo", "total=3; note=\xC3\xA9"}},
       PrfExtra{},
       std::nullopt,
       std::nullopt},
      {"first usage header wins",
       {{"x-subscription-userinfo", "total=1"}, {"subscription-userinfo", "total=2"}},
       PrfExtra{0, 0, 1, 0},
       std::nullopt,
       std::nullopt},
      {"interval in hours", {{"profile-update-interval", "+24"}}, std::nullopt, 1440, std::nullopt},
      {"bad intervals", {{"profile-update-interval", "24h"}}, std::nullopt, std::nullopt, std::nullopt},
      {"web page normalised",
       {{"profile-web-page-url", " HTTPS://Example.TEST "}},
       std::nullopt,
       std::nullopt,
       "https://example.test/"},
      {"ftp page refused", {{"profile-web-page-url", "ftp://example.test/"}}, std::nullopt, std::nullopt, std::nullopt},
      {"relative page refused", {{"profile-web-page-url", "/home"}}, std::nullopt, std::nullopt, std::nullopt},
      {"extended name wins wherever it stands",
       {{"content-disposition", "attachment; filename*=UTF-8''%E8%AE%A2%E9%98%85.yaml; filename=\"plain.yaml\""}},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       "\xE8\xAE\xA2\xE9\x98\x85.yaml"},
      {"extended name not UTF-8 falls back to plain",
       {{"content-disposition", "attachment; filename*=UTF-8''%FF.yaml; filename=\"a \\\"b\\\".yaml\""}},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       "a \"b\".yaml"},
      {"semicolon inside quotes",
       {{"content-disposition", "attachment; filename=\"x;y.yaml\""}},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       "x;y.yaml"},
  };
  for (const Case& c : cases) {
    RemoteProfileMeta meta = parsed(c.headers);
    EXPECT_EQ(meta.extra, c.extra) << c.name;
    EXPECT_EQ(meta.update_interval, c.interval) << c.name;
    EXPECT_EQ(meta.home, c.home) << c.name;
    EXPECT_EQ(meta.file_name, c.file_name) << c.name;
  }
}

TEST(RemoteResponseTest, APathEndingInASlashGivesNoName) {
  EXPECT_EQ(parsed({}, "https://sub.example.test/api/").file_name, std::nullopt);
}

// The last value is the smallest number of hours whose minutes no longer fit: times 60 it gives
// 18446744073709551660, and 64 unsigned bits end at 18446744073709551615. It must be dropped, not
// wrapped round to a tiny interval.
TEST(RemoteResponseTest, IntervalEdgesOfTheHeader) {
  for (std::string_view value : {"-24", "1.5", "", "307445734561825861"}) {
    EXPECT_EQ(parsed({{"profile-update-interval", std::string(value)}}).update_interval, std::nullopt) << value;
  }
}

}  // namespace
}  // namespace prfitem
