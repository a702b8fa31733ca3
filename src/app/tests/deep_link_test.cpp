// Reading deep links: which links import, the subscription URL and name they
// give, and the JSON-array wrapping of a delivered link.
#include <gtest/gtest.h>

#include <ostream>

#include <boost/url/parse.hpp>

#include "app/deep_link.hpp"

namespace scheme {

// Parses each link with Boost.URL, hands it to parse_import_link and compares the request, or its
// absence, with a table of cases. A second test covers the step before that, where deep_link_text
// unwraps a delivered text. PrintTo sits in the namespace of ImportRequest because GoogleTest
// finds it by argument-dependent lookup and uses it to show requests in failures.
void PrintTo(const ImportRequest& request, std::ostream* out) {
  *out << request.url << " / " << request.name.value_or("(no name)");
}

namespace {

// An unparsable link also ends as nullopt, so it is marked as a failure here; otherwise it could
// pass for a link that rightly gives no request.
std::optional<ImportRequest> parsed(const std::string& link) {
  auto url = boost::urls::parse_absolute_uri(link);
  EXPECT_TRUE(url) << link;
  if (!url) return std::nullopt;
  return parse_import_link(*url);
}

TEST(DeepLinkTest, ImportRequestsOfLinks) {
  struct Case {
    std::string link;
    std::optional<ImportRequest> request;
  };
  // An unencoded url value runs to the end of the query, so "&b=2" stays part of it, and
  // "&name=Kept" is both kept in the URL and read as the name. Double encoding is undone, %253A to
  // %3A to ':', but a third layer stays as %3A. An empty name is "", not absent.
  const Case cases[] = {
      {"quenor://install-config?url=https%3A%2F%2Fsub.example%2Fs%3Ftoken%3Dab&name=My%20Sub",
       ImportRequest{"https://sub.example/s?token=ab", "My Sub"}},
      {"quenor://install-config?url=https://sub.example/s?a=1&b=2", ImportRequest{"https://sub.example/s?a=1&b=2", {}}},
      {"quenor://x?url=https://sub.example/s&name=Kept", ImportRequest{"https://sub.example/s&name=Kept", "Kept"}},
      {"clash://any/path?url=https://a.example/s", ImportRequest{"https://a.example/s", {}}},
      {"TARNWELL://host?x=1&url=https://a.example/s", ImportRequest{"https://a.example/s", {}}},
      {"quenor://i?url=https%253A%252F%252Fa.example%252Fs", ImportRequest{"https://a.example/s", {}}},
      {"quenor://i?url=https%25253A%25252F%25252Fa.example", ImportRequest{"https%3A%2F%2Fa.example", {}}},
      {"quenor://i?url=https%3A%2F%2Fa.example%2Fs&name=", ImportRequest{"https://a.example/s", ""}},
      {"quenor://i?name=a+b&url=https://a.example/s", ImportRequest{"https://a.example/s", "a b"}},
      {"quenor://i?url=", ImportRequest{"", {}}},
      {"quenor://install-config", std::nullopt},
      {"quenor://install-config?name=Only", std::nullopt},
      {"https://sub.example/s?url=https://a.example/s", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.link), c.request) << c.link;
}

}  // namespace
}  // namespace scheme

namespace resolve {
namespace {

TEST(DeepLinkTest, AJsonArrayAroundTheLinkIsDecoded) {
  EXPECT_EQ(deep_link_text(R"(["quenor://i?url=https:\/\/a.example\/s&name=\u0041"])").value(),
            "quenor://i?url=https://a.example/s&name=A");
  EXPECT_EQ(deep_link_text("quenor://i?url=x").value(), "quenor://i?url=x");
  // Two arrays in a row are not one JSON document, and an array of numbers holds no link; both are
  // errors rather than being passed through as plain text.
  EXPECT_FALSE(deep_link_text(R"(["quenor://a"]["quenor://b"])").ok());
  EXPECT_FALSE(deep_link_text("[1, 2]").ok());
}

}  // namespace
}  // namespace resolve
