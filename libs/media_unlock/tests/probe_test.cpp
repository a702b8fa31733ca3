// Every probe against the services' stand-in, reached through the stand-in
// core's mixed port: tables of answers and the results they give.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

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

}  // namespace
}  // namespace media_unlock
