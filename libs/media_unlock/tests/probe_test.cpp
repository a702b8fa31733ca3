// Every probe against the services' stand-in, reached through the stand-in
// core's mixed port: tables of answers and the results they give.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "logging/testing/app_log.hpp"
#include "media_unlock/lib.hpp"
#include "media_unlock/testing/service_standins.hpp"
#include "runtime/runtime.hpp"
#include "runtime/testing/test_runtime.hpp"

namespace media_unlock {
namespace {

namespace json = boost::json;

struct Expected {
  std::string status;
  std::optional<std::string> region;
};

struct ProbeCase {
  const char* name;
  ServiceKind kind;
  std::string rules;  // JSON array for the stand-in
  Expected expected;
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class ProbeEnvironment : public ::testing::Environment {
 public:
  static testing::ServiceNetwork& network() { return *network_; }
  void SetUp() override { network_ = std::make_unique<testing::ServiceNetwork>(); }
  void TearDown() override { network_.reset(); }

 private:
  static inline std::unique_ptr<testing::ServiceNetwork> network_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ProbeEnvironment);

class ProbeTest : public ::testing::TestWithParam<ProbeCase> {
 protected:
  runtime::Runtime rt = runtime::testing::make_runtime();
  testing::ServiceStandin& services = ProbeEnvironment::network().services();

  void SetUp() override { services.reset(); }

  UnlockItem check(ServiceKind kind) {
    auto client = ProbeEnvironment::network().client();
    return rt.handle().block_on(check_service(kind, client));
  }
};

std::string rule(const std::string& host, const std::string& path, unsigned status, const std::string& body,
                 const std::string& extra = "") {
  json::object o{{"host", host + ".svc.test"}, {"path", path}, {"status", status}, {"body", body}};
  std::string text = json::serialize(o);
  if (!extra.empty()) text.insert(text.size() - 1, "," + extra);
  return text;
}

std::string rules(std::initializer_list<std::string> items) {
  std::string out = "[";
  for (const std::string& item : items) out += (out.size() > 1 ? "," : "") + item;
  return out + "]";
}

const std::string kJp = "\U0001F1EF\U0001F1F5";
const std::string kUs = "\U0001F1FA\U0001F1F8";
const std::string kSg = "\U0001F1F8\U0001F1EC";
const std::string kCompliance = "/compliance/cookie_requirements";
const std::string kTrace = "/cdn-cgi/trace";

TEST_P(ProbeTest, AnswersGiveTheirResult) {
  const ProbeCase& c = GetParam();
  std::string rules_text = c.rules;
  for (auto at = rules_text.find("PORT"); at != std::string::npos; at = rules_text.find("PORT")) {
    rules_text.replace(at, 4, std::to_string(services.port()));
  }
  services.set_rules(rules_text);
  const UnlockItem item = check(c.kind);
  EXPECT_EQ(item.name, display_name(c.kind));
  EXPECT_EQ(item.status, c.expected.status);
  EXPECT_EQ(item.region, c.expected.region);
  EXPECT_TRUE(item.check_time.has_value());
}

const std::string kDrop = R"("drop":true)";
const std::string kCut = R"("cut":true)";

INSTANTIATE_TEST_SUITE_P(
    Ai, ProbeTest,
    ::testing::Values(
        ProbeCase{"ChatGptDefault", ServiceKind::ChatGptWeb, "[]", {"Yes", kJp + "JP"}},
        ProbeCase{"ChatGptRefused",
                  ServiceKind::ChatGptWeb,
                  rules({rule("chatgpt-web", kTrace, 200, "fl=1\r\nloc=SG\r\n"),
                         rule("chatgpt-api", kCompliance, 403, R"({"cf_details":"Unsupported_Country"})")}),
                  {"Unsupported Country/Region", kSg + "SG"}},
        ProbeCase{"ChatGptComplianceFails",
                  ServiceKind::ChatGptWeb,
                  rules({rule("chatgpt-web", kTrace, 200, "loc=SG"), rule("chatgpt-api", kCompliance, 0, "", kDrop)}),
                  {"Failed", kSg + "SG"}},
        ProbeCase{"ChatGptNoLocLine",
                  ServiceKind::ChatGptWeb,
                  rules({rule("chatgpt-web", kTrace, 200, "fl=1\nip=1.2.3.4\n")}),
                  {"Yes", std::nullopt}},
        ProbeCase{"ClaudeRefusedLowerCase",
                  ServiceKind::Claude,
                  rules({rule("claude-web", kTrace, 200, "loc=hk\r\n")}),
                  {"No", "\U0001F1ED\U0001F1F0HK"}},
        ProbeCase{
            "ClaudeUs", ServiceKind::Claude, rules({rule("claude-web", kTrace, 200, "loc=us\n")}), {"Yes", kUs + "US"}},
        ProbeCase{"ClaudeNoTrace",
                  ServiceKind::Claude,
                  rules({rule("claude-web", kTrace, 200, "fl=1\n")}),
                  {"Failed", std::nullopt}},
        ProbeCase{
            "ClaudeEmptyLoc", ServiceKind::Claude, rules({rule("claude-web", kTrace, 200, "loc=\n")}), {"Yes", ""}},
        ProbeCase{"GeminiUsa",
                  ServiceKind::Gemini,
                  rules({rule("gemini-web", "/", 200, R"(x,2,1,200,"USAB)")}),
                  {"Yes", kUs + "USA"}},
        ProbeCase{"GeminiRefused",
                  ServiceKind::Gemini,
                  rules({rule("gemini-web", "/", 200, R"(,2,1,200,"HKG")")}),
                  {"No", "\U0001F1ED\U0001F1F0HKG"}},
        ProbeCase{"GeminiLowerCase",
                  ServiceKind::Gemini,
                  rules({rule("gemini-web", "/", 200, R"(,2,1,200,"usa")")}),
                  {"Failed", std::nullopt}},
        ProbeCase{"GeminiShort",
                  ServiceKind::Gemini,
                  rules({rule("gemini-web", "/", 200, R"(,2,1,200,"US)")}),
                  {"Failed", std::nullopt}},
        ProbeCase{"GeminiFirstMarkerOnly",
                  ServiceKind::Gemini,
                  rules({rule("gemini-web", "/", 200, R"(,2,1,200,"1AB ,2,1,200,"USA")")}),
                  {"Failed", std::nullopt}},
        ProbeCase{"MuseDefault", ServiceKind::MuseAi, "[]", {"Yes", std::nullopt}},
        ProbeCase{"MuseSignIn",
                  ServiceKind::MuseAi,
                  rules({rule("muse-web", "/", 302, "",
                              R"("headers":[["Location","https://muse-sign-in.svc.test:PORT/login"]])")}),
                  {"Risky", std::nullopt}},
        ProbeCase{"MuseErrorPage",
                  ServiceKind::MuseAi,
                  rules({rule("muse-web", "/", 200, "<h1>Sorry, something went wrong</h1>")}),
                  {"Risky", std::nullopt}},
        ProbeCase{"MuseLogo",
                  ServiceKind::MuseAi,
                  rules({rule("muse-web", "/", 200, R"(<img src="https://static.xx.fbcdn.net/rsrc.php/v3/y.png">)")}),
                  {"Risky", std::nullopt}},
        ProbeCase{
            "MuseRefused", ServiceKind::MuseAi, rules({rule("muse-web", "/", 451, "gone")}), {"No", std::nullopt}},
        ProbeCase{
            "MuseServerError", ServiceKind::MuseAi, rules({rule("muse-web", "/", 500, "x")}), {"Failed", std::nullopt}},
        ProbeCase{"MuseNetwork",
                  ServiceKind::MuseAi,
                  rules({rule("muse-web", "/", 0, "", kDrop)}),
                  {"Failed (Network Connection)", std::nullopt}}));

const std::string kDe = "\U0001F1E9\U0001F1EA";
const std::string kTw = "\U0001F1F9\U0001F1FC";
const std::string kFast = "/netflix/speedtest/v2*";
const std::string kUndecided = rule("netflix-speed-test", kFast, 200, R"({"targets":[]})");
const std::string kA = "/title/81280792";
const std::string kB = "/title/70143836";

std::string titles(unsigned a, unsigned b) {
  return rules({kUndecided, rule("netflix-web", kA, a, ""), rule("netflix-web", kB, b, "")});
}

INSTANTIATE_TEST_SUITE_P(
    Netflix, ProbeTest,
    ::testing::Values(
        ProbeCase{"SpeedTestCountry", ServiceKind::Netflix, "[]", {"Yes", kJp + "JP"}},
        ProbeCase{"SpeedTestBanned",
                  ServiceKind::Netflix,
                  rules({rule("netflix-speed-test", kFast, 403, "")}),
                  {"No (IP Banned By Netflix)", std::nullopt}},
        ProbeCase{"OriginalsOnly", ServiceKind::Netflix, titles(404, 404), {"Originals Only", std::nullopt}},
        ProbeCase{"FirstRefused", ServiceKind::Netflix, titles(403, 200), {"No", std::nullopt}},
        ProbeCase{"SecondRefused", ServiceKind::Netflix, titles(200, 403), {"No", std::nullopt}},
        ProbeCase{"NotFoundThenRefused", ServiceKind::Netflix, titles(404, 403), {"No", std::nullopt}},
        ProbeCase{"Undecided", ServiceKind::Netflix, titles(302, 500), {"Failed (状态码: 302_500)", std::nullopt}},
        ProbeCase{
            "NotFoundThenError", ServiceKind::Netflix, titles(404, 500), {"Failed (状态码: 404_500)", std::nullopt}},
        ProbeCase{"RegionFromRedirect",
                  ServiceKind::Netflix,
                  rules({kUndecided, rule("netflix-web", kA, 404, ""),
                         rule("netflix-web", "/title/80018499", 301, "",
                              R"("headers":[["Location","https://netflix-web.svc.test:PORT/sg-en/title/80018499"]])")}),
                  {"Yes", kSg + "sg"}},
        ProbeCase{"RegionDefaultsToUs",
                  ServiceKind::Netflix,
                  rules({kUndecided, rule("netflix-web", "/title/80018499", 200, "")}),
                  {"Yes", kUs + "us"}},
        ProbeCase{
            "BodyNotJson",
            ServiceKind::Netflix,
            rules({rule("netflix-speed-test", kFast, 200, "<html>"), rule("netflix-web", "/title/80018499", 200, "")}),
            {"Yes", kUs + "us"}},
        ProbeCase{"OneTitleFails",
                  ServiceKind::Netflix,
                  rules({kUndecided, rule("netflix-web", kA, 0, "", kDrop)}),
                  {"Failed", std::nullopt}},
        ProbeCase{"RegionPageFails",
                  ServiceKind::Netflix,
                  rules({kUndecided, rule("netflix-web", "/title/80018499", 0, "", kDrop)}),
                  {"Yes (但无法获取区域)", std::nullopt}}));

const std::string kGraph = "/graph/v1/device/graphql";

std::string session(const std::string& body, unsigned status = 200) {
  return rule("disney-device-api", kGraph, status, body);
}

INSTANTIATE_TEST_SUITE_P(
    DisneyPlus, ProbeTest,
    ::testing::Values(
        ProbeCase{"Default", ServiceKind::DisneyPlus, "[]", {"Yes", kJp + "JP"}},
        ProbeCase{"DeviceBanned",
                  ServiceKind::DisneyPlus,
                  rules({rule("disney-device-api", "/devices", 403, "")}),
                  {"No (IP Banned By Disney+)", std::nullopt}},
        ProbeCase{"DeviceNetwork",
                  ServiceKind::DisneyPlus,
                  rules({rule("disney-device-api", "/devices", 0, "", kDrop)}),
                  {"Failed (Network Connection)", std::nullopt}},
        ProbeCase{"DeviceNotJson",
                  ServiceKind::DisneyPlus,
                  rules({rule("disney-device-api", "/devices", 200, "<html>")}),
                  {"Failed (Cannot extract assertion)", std::nullopt}},
        ProbeCase{"TokenForbiddenLocation",
                  ServiceKind::DisneyPlus,
                  rules({rule("disney-device-api", "/token", 200, R"({"error":"forbidden-location"})")}),
                  {"No (IP Banned By Disney+)", std::nullopt}},
        ProbeCase{"TokenUnreadable",
                  ServiceKind::DisneyPlus,
                  rules({rule("disney-device-api", "/token", 200, R"({"refresh_token":"r")", kCut)}),
                  {"Failed (Cannot read token response)", std::nullopt}},
        ProbeCase{"TokenNotARecord",
                  ServiceKind::DisneyPlus,
                  rules({rule("disney-device-api", "/token", 400, R"({"error":"invalid_grant"})")}),
                  {"Failed (Cannot extract refresh token: 400)", std::nullopt}},
        ProbeCase{"JapanDespitePreview",
                  ServiceKind::DisneyPlus,
                  rules({rule("disney-short-web", "/", 302, "",
                              R"("headers":[["Location","https://disney-short-web.svc.test:PORT/jp/preview"]])"),
                         rule("disney-short-web", "/jp/preview", 200, ""),
                         session(R"({"a":{"countryCode":"JP","inSupportedLocation":false}})")}),
                  {"Yes", kJp + "JP"}},
        ProbeCase{"Supported",
                  ServiceKind::DisneyPlus,
                  rules({session(R"({"s":{"countryCode":"US","inSupportedLocation":true}})")}),
                  {"Yes", kUs + "US"}},
        ProbeCase{"Soon",
                  ServiceKind::DisneyPlus,
                  rules({session(R"({"s":{"countryCode":"US","inSupportedLocation":false}})")}),
                  {"Soon", kUs + "US（即将上线）"}},
        ProbeCase{"UnknownFlag",
                  ServiceKind::DisneyPlus,
                  rules({session(R"({"s":{"countryCode":"US"}})")}),
                  {"Failed (Unknown region status for US)", std::nullopt}},
        ProbeCase{"Unavailable",
                  ServiceKind::DisneyPlus,
                  rules({rule("disney-short-web", "/", 302, "",
                              R"("headers":[["Location","https://disney-short-web.svc.test:PORT/unavailable"]])"),
                         rule("disney-short-web", "/unavailable", 200, ""),
                         session(R"({"s":{"countryCode":"DE","inSupportedLocation":true}})")}),
                  {"No", std::nullopt}},
        ProbeCase{"FallbackRegion",
                  ServiceKind::DisneyPlus,
                  rules({session("oops", 500), rule("disney-www", "/", 200, R"({"region": "DE"})")}),
                  {"Yes", kDe + "DE (from main page)"}},
        ProbeCase{"GraphQlError",
                  ServiceKind::DisneyPlus,
                  rules({session("oops", 500), rule("disney-www", "/", 200, "<html>")}),
                  {"Failed (GraphQL: 500)", std::nullopt}},
        ProbeCase{"GraphQlEmpty",
                  ServiceKind::DisneyPlus,
                  rules({session(""), rule("disney-www", "/", 200, "<html>")}),
                  {"Failed (GraphQL: 200)", std::nullopt}},
        ProbeCase{"GraphQlNotJson",
                  ServiceKind::DisneyPlus,
                  rules({session("<html>"), rule("disney-www", "/", 200, "<html>")}),
                  {"Failed (Invalid GraphQL Response)", std::nullopt}},
        ProbeCase{"NoCountry",
                  ServiceKind::DisneyPlus,
                  rules({session(R"({"data":{}})"), rule("disney-www", "/", 200, "")}),
                  {"No", std::nullopt}},
        ProbeCase{"NoCountryFallback",
                  ServiceKind::DisneyPlus,
                  rules({session(R"({"data":{}})"), rule("disney-www", "/", 200, R"("region":"TW")")}),
                  {"Yes", kTw + "TW (from main page)"}}));

const std::string kPlayUrl = "/pgc/player/web/playurl*";

INSTANTIATE_TEST_SUITE_P(
    Regional, ProbeTest,
    ::testing::Values(
        ProbeCase{"BilibiliDefault", ServiceKind::BilibiliMainland, "[]", {"Yes", std::nullopt}},
        ProbeCase{"BilibiliRefused",
                  ServiceKind::BilibiliHkMoTw,
                  rules({rule("bilibili-api", kPlayUrl, 200, R"({"code":-10403,"message":"地区"})")}),
                  {"No", std::nullopt}},
        ProbeCase{"BilibiliOtherCode",
                  ServiceKind::BilibiliMainland,
                  rules({rule("bilibili-api", kPlayUrl, 200, R"({"code":-404})")}),
                  {"Failed", std::nullopt}},
        ProbeCase{"BilibiliFloatCode",
                  ServiceKind::BilibiliMainland,
                  rules({rule("bilibili-api", kPlayUrl, 200, R"({"code":0.0})")}),
                  {"Failed", std::nullopt}},
        ProbeCase{"BilibiliNoCode",
                  ServiceKind::BilibiliMainland,
                  rules({rule("bilibili-api", kPlayUrl, 200, "{}")}),
                  {"Failed", std::nullopt}},
        ProbeCase{"BilibiliStatusIgnored",
                  ServiceKind::BilibiliHkMoTw,
                  rules({rule("bilibili-api", kPlayUrl, 412, R"({"code":0})")}),
                  {"Yes", std::nullopt}},
        ProbeCase{"BahamutDefault", ServiceKind::BahamutAnime, "[]", {"Yes", kJp + "JP"}},
        ProbeCase{"BahamutDeviceNotJson",
                  ServiceKind::BahamutAnime,
                  rules({rule("bahamut-web", "/ajax/getdeviceid.php", 200, "<html>")}),
                  {"Failed", std::nullopt}},
        ProbeCase{"BahamutNoToken",
                  ServiceKind::BahamutAnime,
                  rules({rule("bahamut-web", "/ajax/token.php*", 200, "{}")}),
                  {"No", std::nullopt}},
        ProbeCase{"BahamutTaiwan",
                  ServiceKind::BahamutAnime,
                  rules({rule("bahamut-web", "/", 200, R"(<div data-geo="TW">)")}),
                  {"Yes", kTw + "TW"}},
        ProbeCase{"BahamutNoGeo",
                  ServiceKind::BahamutAnime,
                  rules({rule("bahamut-web", "/", 200, "<div>")}),
                  {"Yes", std::nullopt}},
        ProbeCase{"BahamutEmptyGeo",
                  ServiceKind::BahamutAnime,
                  rules({rule("bahamut-web", "/", 200, R"(data-geo="")")}),
                  {"Yes", ""}},
        ProbeCase{"PrimeDefault", ServiceKind::PrimeVideo, "[]", {"Yes", kJp + "JP"}},
        ProbeCase{"PrimeRestricted",
                  ServiceKind::PrimeVideo,
                  rules({rule("prime-video-web", "/", 200, R"({"isServiceRestricted":true,"currentTerritory":"JP"})")}),
                  {"No (Service Not Available)", std::nullopt}},
        ProbeCase{"PrimeNoClosingQuote",
                  ServiceKind::PrimeVideo,
                  rules({rule("prime-video-web", "/", 200, R"({"currentTerritory":"JP)")}),
                  {"Failed (PAGE ERROR)", std::nullopt}},
        ProbeCase{"PrimeEmptyTerritory",
                  ServiceKind::PrimeVideo,
                  rules({rule("prime-video-web", "/", 200, R"({"currentTerritory":""})")}),
                  {"Yes", ""}},
        ProbeCase{"PrimeGzip",
                  ServiceKind::PrimeVideo,
                  rules({rule("prime-video-web", "/", 200, R"({"currentTerritory":"DE"})", R"("gzip":true)")}),
                  {"Yes", kDe + "DE"}},
        ProbeCase{"PrimeUnreadable",
                  ServiceKind::PrimeVideo,
                  rules({rule("prime-video-web", "/", 200, R"({"currentTerritory":"JP"})", kCut)}),
                  {"Failed (Cannot Read Response)", std::nullopt}},
        ProbeCase{"PrimeNetwork",
                  ServiceKind::PrimeVideo,
                  rules({rule("prime-video-web", "/", 0, "", kDrop)}),
                  {"Failed (Network Connection)", std::nullopt}}));

const std::string kCountrySelector = "/api/content/v1/country-selector?platform=web&format=json";

INSTANTIATE_TEST_SUITE_P(
    Pages, ProbeTest,
    ::testing::Values(
        ProbeCase{"YoutubeDefault", ServiceKind::YoutubePremium, "[]", {"Yes", kJp + "JP"}},
        ProbeCase{"YoutubeNotAvailable",
                  ServiceKind::YoutubePremium,
                  rules({rule("youtube-www", "/premium?hl=en", 200,
                              R"({"GL":"CN"} YouTube Premium is not available in your country)")}),
                  {"No", "\U0001F1E8\U0001F1F3CN"}},
        ProbeCase{"YoutubeNoMarkers",
                  ServiceKind::YoutubePremium,
                  rules({rule("youtube-www", "/premium?hl=en", 200, R"({"GL":"us"})")}),
                  {"Failed", kUs + "US"}},
        ProbeCase{"YoutubeNetwork",
                  ServiceKind::YoutubePremium,
                  rules({rule("youtube-www", "/premium?hl=en", 0, "", kDrop)}),
                  {"Failed", std::nullopt}},
        ProbeCase{"SpotifyBody", ServiceKind::Spotify, "[]", {"Yes", kJp + "JP"}},
        ProbeCase{"SpotifyRedirectWins",
                  ServiceKind::Spotify,
                  rules({rule("spotify-www", kCountrySelector, 302, "",
                              R"("headers":[["Location","https://spotify-www.svc.test:PORT/de-en/select"]])"),
                         rule("spotify-www", "/de-en/select", 200, R"({"countryCode":"US"})")}),
                  {"Yes", kDe + "DE"}},
        ProbeCase{"SpotifyRefused",
                  ServiceKind::Spotify,
                  rules({rule("spotify-www", kCountrySelector, 403, "")}),
                  {"No", std::nullopt}},
        ProbeCase{"SpotifyError",
                  ServiceKind::Spotify,
                  rules({rule("spotify-www", kCountrySelector, 500, R"({"countryCode":"GB"})")}),
                  {"Failed", "\U0001F1EC\U0001F1E7GB"}},
        ProbeCase{"SpotifyUnreadableBody",
                  ServiceKind::Spotify,
                  rules({rule("spotify-www", kCountrySelector, 302, "",
                              R"("headers":[["Location","https://spotify-www.svc.test:PORT/tw-zh/x"]])"),
                         rule("spotify-www", "/tw-zh/x", 200, R"({"countryCode":"US"})", kCut)}),
                  {"Yes", kTw + "TW"}},
        ProbeCase{"TiktokDefault", ServiceKind::TikTok, "[]", {"Yes", kJp + "JP"}},
        ProbeCase{"TiktokFirstPageDecides",
                  ServiceKind::TikTok,
                  rules({rule("tiktok-www", kTrace, 200, R"({"region":"us-east"})"), rule("tiktok-www", "/", 403, "")}),
                  {"Yes", kUs + "US"}},
        ProbeCase{"TiktokFirstRefusal",
                  ServiceKind::TikTok,
                  rules({rule("tiktok-www", kTrace, 403, "Access Denied")}),
                  {"No", kJp + "JP"}},
        ProbeCase{"TiktokBothFail",
                  ServiceKind::TikTok,
                  rules({rule("tiktok-www", kTrace, 0, "", kDrop), rule("tiktok-www", "/", 0, "", kDrop)}),
                  {"Failed", std::nullopt}}));

class ProbeRequestsTest : public ProbeTest {};

TEST_F(ProbeRequestsTest, OnlyNetflixLogsAndNeverItsToken) {
  logging::testing::AppLog log;
  services.set_rules(
      rules({rule("netflix-speed-test", kFast, 200, "<html>"), rule("chatgpt-api", kCompliance, 0, "", kDrop),
             rule("netflix-web", "/title/80018499", 0, "", kDrop)}));
  EXPECT_EQ(check(ServiceKind::ChatGptWeb).status, "Failed");
  EXPECT_EQ(check(ServiceKind::Netflix).status, "Yes (但无法获取区域)");
  services.set_rules(rules({rule("netflix-speed-test", kFast, 0, "", kDrop)}));
  EXPECT_EQ(check(ServiceKind::Netflix).status, "Yes");
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[2].find("ERROR [Network] Fast.com API 请求失败: error sending request for url (https://"
                          "netflix-speed-test.svc.test:" +
                          std::to_string(services.port()) + "/netflix/speedtest/v2): "),
            std::string::npos)
      << lines[2];
  EXPECT_NE(lines[0].find("ERROR [Network] 解析 Fast.com API 响应失败: expected value at line 1 column 1"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("ERROR [Network] 获取 Netflix 区域信息失败: error sending request for url"),
            std::string::npos)
      << lines[1];
  for (const std::string& line : lines) EXPECT_EQ(line.find("Lm4PqRt7Ws2XvY9bNc6HdKj3Ze8Fg1Ua"), std::string::npos);
}

TEST_F(ProbeRequestsTest, ProbesSendTheirOwnHeadersAndStopEarly) {
  services.set_rules(
      rules({rule("bahamut-web", "/ajax/getdeviceid.php", 200, R"({"deviceid":"a&b=c"})"),
             rule("tiktok-www", kTrace, 200, R"({"region":"SG"})"), rule("netflix-speed-test", kFast, 403, "")}));
  EXPECT_EQ(check(ServiceKind::BahamutAnime).status, "No");
  EXPECT_EQ(check(ServiceKind::TikTok).region, kSg + "SG");
  EXPECT_EQ(check(ServiceKind::Netflix).status, "No (IP Banned By Netflix)");
  EXPECT_EQ(check(ServiceKind::ChatGptWeb).status, "Yes");
  std::vector<std::string> targets;
  for (const json::value& request : services.requests()) {
    const json::object& r = request.as_object();
    const std::string target(r.at("target").as_string());
    targets.push_back(std::string(r.at("service").as_string()) + " " + target);
    const std::string agent(r.at("headers").as_object().at("user-agent").as_string());
    if (r.at("service") == "bahamut") {
      EXPECT_EQ(
          agent,
          "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/122.0.0.0 Safari/537.36");
    } else {
      EXPECT_EQ(agent, testing::kMacUserAgent) << target;
      EXPECT_EQ(r.at("headers").as_object().at("accept"), "*/*") << target;
    }
  }
  EXPECT_EQ(targets, (std::vector<std::string>{
                         "bahamut /ajax/getdeviceid.php", "bahamut /ajax/token.php?adID=89422&sn=37783&device=a&b=c",
                         "tiktok /cdn-cgi/trace",
                         "netflix /netflix/speedtest/v2?https=true&token=Lm4PqRt7Ws2XvY9bNc6HdKj3Ze8Fg1Ua&urlCount=5",
                         "chatgpt /cdn-cgi/trace", "chatgpt /compliance/cookie_requirements"}));
}

TEST_F(ProbeRequestsTest, DisneyExchangeCarriesTokenFormAndRefreshToken) {
  EXPECT_EQ(check(ServiceKind::DisneyPlus).status, "Yes");
  std::vector<json::object> posts;
  for (const json::value& request : services.requests()) {
    if (request.at("method") == "POST") posts.push_back(request.as_object());
  }
  ASSERT_EQ(posts.size(), 3u);
  for (const auto& post : posts) {
    EXPECT_EQ(post.at("headers").as_object().at("authorization"),
              "Bearer Wq7TnLr2XbPk9HsMv4JdYc1GfRe.Tz8mKpQ3vNw6HjLs0RbXc5YdFg2UaEi9oPk7SrVt4Mn");
  }
  EXPECT_EQ(posts[0].at("body"),
            R"({"deviceFamily":"browser","applicationRuntime":"chrome","deviceProfile":"windows","attributes":{}})");
  const std::string form(posts[1].at("body").as_string());
  EXPECT_TRUE(
      form.starts_with("grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Atoken-exchange&latitude=0&"
                       "longitude=0&platform=browser&subject_token=a"))
      << form;
  EXPECT_TRUE(form.ends_with("&subject_token_type=urn%3Abamtech%3Aparams%3Aoauth%3Atoken-type%3Adevice")) << form;
  EXPECT_EQ(posts[2].at("headers").as_object().at("content-type"), "application/json");
  EXPECT_NE(std::string(posts[2].at("body").as_string()).find(R"("variables":{"input":{"refreshToken":"r0"}})"),
            std::string::npos);
}

}  // namespace
}  // namespace media_unlock
