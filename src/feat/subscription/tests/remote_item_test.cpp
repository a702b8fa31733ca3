// New remote profiles downloaded from a loopback subscription server: what
// the item keeps of the response and of the create option, the request the
// server saw, and the failures that leave the list untouched.
#include <gtest/gtest.h>

#include <regex>

#include "config/profiles/prfitem.hpp"
#include "config/profiles/tests/profiles_fixture.hpp"
#include "feat/subscription/download.hpp"
#include "utils/network/testing/subscription_server.hpp"

namespace {

using network::testing::HeaderList;
using network::testing::respond;
using network::testing::SubscriptionServer;

// The `proxies` key is what lets this body through, even with an empty list: the "rules: []" body
// in FailuresCreateNothing is refused for lacking it.
constexpr std::string_view kBody = "proxies: []\n";

class RemoteItemTest : public ProfilesHomeTest {
 protected:
  // Runs from_create to its end with the real from_url as the download, so each request goes over
  // HTTP to the given URL. The "ignored" text must not show up in the item; the first test expects
  // the downloaded body as file_data.
  Result<PrfItem> create(ProfilesLayer layer, PrfItem input) {
    return run([&]() -> runtime::Task<Result<PrfItem>> {
      prfitem::SubscriptionDownload download = &subscription::from_url;
      co_return co_await PrfItem::from_create(layer, std::move(input), std::string("ignored"), std::move(download));
    });
  }
  // An empty url still makes a present TriStr, which fails at parsing. An item with no url at all
  // has to be built by hand, as no_url is below.
  static PrfItem remote_input(std::string url, std::optional<PrfOption> option = std::nullopt) {
    PrfItem input;
    input.itype = "remote";
    input.url = TriStr(url);
    input.option = std::move(option);
    return input;
  }
  // Counts committed items only, and an absent list counts as zero.
  std::size_t item_count(const ProfilesLayer& layer) const {
    const auto& items = layer.committed()->items;
    return items ? items->size() : 0;
  }

  SubscriptionServer server;
};

// The whole uid has to match: the prefix, then exactly 11 letters or digits. A missing uid ends
// this helper, not the test that called it.
void expect_uid(const std::optional<TriStr>& uid, std::string_view prefix) {
  ASSERT_TRUE(uid);
  EXPECT_TRUE(std::regex_match(uid->str(), std::regex(std::string(prefix) + "[0-9A-Za-z]{11}"))) << uid->str();
}

TEST_F(RemoteItemTest, ResponseHeadersFillTheNewItem) {
  HeaderList headers{{"subscription-userinfo", "upload=1; download=2; total=3; expire=4"},
                     {"profile-update-interval", "2"},
                     {"profile-web-page-url", "https://example.com/panel"}};
  server.route("/", respond(std::string(kBody), 200, headers));
  ProfilesLayer layer(IProfiles{});

  Result<PrfItem> created = create(layer, remote_input(server.url("/")));
  QN_ASSERT_OK(created) << created.error().chain();
  const PrfItem& item = *created;
  expect_uid(item.uid, "R");
  EXPECT_EQ(item.itype, TriStr("remote"));
  EXPECT_EQ(item.file, TriStr(item.uid->str() + ".yaml"));
  // The input has no name, so the item gets the fallback one.
  EXPECT_EQ(item.name, TriStr("Remote File"));
  EXPECT_FALSE(item.desc);
  EXPECT_EQ(item.url, TriStr(server.url("/")));
  EXPECT_EQ(item.extra, (PrfExtra{1, 2, 3, 4}));
  EXPECT_EQ(item.home, TriStr("https://example.com/panel"));
  EXPECT_EQ(item.file_data, std::string(kBody));
  EXPECT_TRUE(item.updated);
  ASSERT_TRUE(item.option);
  // The header value 2 is in hours and the option holds minutes, so 2 * 60 = 120.
  EXPECT_EQ(item.option->update_interval, 120u);
  EXPECT_EQ(item.option->allow_auto_update, true);
  expect_uid(item.option->merge, "m");
  expect_uid(item.option->groups, "g");
  // The create adds further items beside the remote one. The next test names its own rules and
  // ends with one fewer.
  EXPECT_EQ(item_count(layer), 5u);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // With no user_agent in the option, the request carries the default one.
  EXPECT_EQ(requests[0].header("User-Agent"), "tarnwell/v2.6.0");
}

TEST_F(RemoteItemTest, CreateOptionServesTheDownloadAndIsNotKept) {
  // This header would give 120 minutes, but the option below asks for 30 and has to win.
  server.route("/sub", respond(std::string(kBody), 200, {{"profile-update-interval", "2"}}));
  PrfOption option;
  option.user_agent = "probe/1.0";
  option.timeout_seconds = 5;
  option.danger_accept_invalid_certs = false;
  option.update_interval = 30;
  option.allow_auto_update = false;
  option.rules = "rGiven";
  PrfItem input = remote_input(server.url("/sub"), option);
  input.name = "Mine";
  input.desc = "about";
  ProfilesLayer layer(IProfiles{});

  Result<PrfItem> created = create(layer, std::move(input));
  QN_ASSERT_OK(created) << created.error().chain();
  EXPECT_EQ(created->name, TriStr("Mine"));
  EXPECT_EQ(created->desc, TriStr("about"));
  const PrfOption& kept = *created->option;
  EXPECT_EQ(kept.update_interval, 30u);
  EXPECT_EQ(kept.allow_auto_update, false);
  EXPECT_EQ(kept.rules, TriStr("rGiven"));
  // The user agent, timeout and certificate setting serve the download alone, so the stored option
  // must come back without them.
  EXPECT_FALSE(kept.user_agent);
  EXPECT_FALSE(kept.timeout_seconds);
  EXPECT_FALSE(kept.danger_accept_invalid_certs);
  // One fewer than the five above, because the rules uid was given.
  EXPECT_EQ(item_count(layer), 4u);
  EXPECT_EQ(server.requests().at(0).header("User-Agent"), "probe/1.0");
}

TEST_F(RemoteItemTest, AmpersandPathIsRequestedAsAQuery) {
  server.route("/p", respond(std::string(kBody)));
  ProfilesLayer layer(IProfiles{});
  // With no question mark in the URL, the first ampersand becomes one and the second stays, so
  // "/p&a=1&b=2" turns into "/p?a=1&b=2". The item stores the rewritten form too.
  Result<PrfItem> created = create(layer, remote_input(server.url("/p&a=1&b=2")));
  QN_ASSERT_OK(created) << created.error().chain();
  EXPECT_EQ(created->url, TriStr(server.url("/p?a=1&b=2")));
  EXPECT_EQ(server.requests().at(0).target, "/p?a=1&b=2");
}

TEST_F(RemoteItemTest, FailuresCreateNothing) {
  server.route("/missing", respond("gone", 404));
  // The bodies of /moved and /odd would be accepted, so only the status can be the cause of their
  // refusal.
  server.route("/moved", respond(std::string(kBody), 300));
  server.route("/odd", respond(std::string(kBody), 460));
  server.route("/empty", respond("rules: []\n"));
  // The last two rows never reach the test server: one fails to connect to port 1, the other is
  // refused for its scheme.
  const struct {
    std::string url;
    std::string message;
  } cases[] = {
      {server.url("/missing"), "failed to fetch remote profile with status 404 Not Found"},
      {server.url("/moved"), "failed to fetch remote profile with status 300 Multiple Choices"},
      {server.url("/odd"), "failed to fetch remote profile with status 460 <unknown status code>"},
      {server.url("/empty"), "profile does not contain `proxies` or `proxy-providers`"},
      {"http://127.0.0.1:1/sub", "failed to fetch remote profile"},
      {"ftp://example.com/sub",
       "failed to parse subscription URL: the scheme must be http or https, input: "
       "ftp://example.com/sub"},
  };
  for (const auto& c : cases) {
    // A fresh layer for each case keeps the zero count independent of the cases before it.
    ProfilesLayer layer(IProfiles{});
    Result<PrfItem> created = create(layer, remote_input(c.url));
    ASSERT_FALSE(created.ok()) << c.url;
    EXPECT_EQ(created.error().message(), c.message) << c.url;
    EXPECT_EQ(item_count(layer), 0u) << c.url;
  }
  ProfilesLayer layer(IProfiles{});
  // rfind from position 0 returns 0 only when the message starts with this text, so the parser's
  // own detail after it is left open.
  EXPECT_EQ(create(layer, remote_input("")).error().message().rfind("failed to parse subscription URL: ", 0), 0u);
  PrfItem no_url;
  no_url.itype = "remote";
  EXPECT_EQ(create(layer, no_url).error().message(), "url should not be null");
  // Checked after all the failures, so a file left behind by any one of them shows up here.
  EXPECT_EQ(profile_files(), std::vector<std::string>{});
}

}  // namespace
