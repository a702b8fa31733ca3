// The update check against endpoints on a loopback release site.
#include <gtest/gtest.h>

#include "core/updater/tests/updater_fixture.hpp"
#include "core/updater/update_check.hpp"
#include "core/updater/version_rule.hpp"
#include "error/testing/result_assertions.hpp"

namespace updater_testing {
namespace {

class UpdateCheckTest : public UpdaterTest {
 protected:
  // The lambda captures nothing: a coroutine's captures live in the lambda object, not in its
  // frame, and could be gone when it resumes.
  Result<std::optional<updater::UpdateRecord>> check() {
    return run([]() -> runtime::Task<Result<std::optional<updater::UpdateRecord>>> {
      co_return co_await updater::check_update();
    });
  }
  // The signature here is mere filler. The check passes it on unjudged, as the "s" in the
  // manifests further down shows.
  std::string newer() const { return manifest("v2.7.0", site->url("/pkg"), "c2ln"); }
};

TEST_F(UpdateCheckTest, TheBuiltInConfigurationHasNoEndpoints) {
  // Replaces the fixture's configuration, which would otherwise supply endpoints of its own
  // choosing.
  updater::configure(updater::default_updater_config());
  auto checked = check();
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().message(), "Updater does not have any endpoints set.");
}

TEST_F(UpdateCheckTest, EndpointsAreAskedInTurn) {
  struct Case {
    std::string name;
    std::vector<Route> answers;  // one per endpoint; none: nothing listens
    std::optional<std::string> version;
    std::string failure;  // the start of the failure's text
    // Requests that reached the site; an endpoint where nothing listens adds none.
    std::size_t asked;
  };
  const std::string html = "<!doctype html><html></html>";
  // A failed connection, an error status or a rejected manifest leads to the next endpoint, while
  // a 204 or a body that is not JSON ends the check there. When no endpoint succeeds, a 404 does
  // not replace the earlier transport error, and the general text appears if there was no such
  // error.
  const std::vector<Case> cases{
      {"503 then a manifest", {respond("busy", 503), respond(newer())}, "2.7.0", "", 2},
      {"transport failure then 404", {}, std::nullopt, "error sending request for url", 1},
      {"all 404",
       {respond("no", 404), respond("no", 404)},
       std::nullopt,
       "Could not fetch a valid release JSON from the remote",
       2},
      {"HTML ends the check", {respond(html), respond(newer())}, std::nullopt, "error decoding response body", 1},
      {"204 ends the check", {respond("", 204), respond(newer())}, std::nullopt, "", 1},
      {"a rejected manifest, then a good one",
       {respond(R"({"version":"2.7.0","pub_date":"2025-01-02"})"), respond(newer())},
       "2.7.0",
       "",
       2},
  };
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.name);
    std::vector<std::string> endpoints;
    // The first endpoint is a loopback port where nothing is expected to listen, the second
    // answers 404, so the site sees one request.
    if (c.answers.empty()) {
      endpoints = {"https://127.0.0.1:1/update", site->url(fmt::format("/case{}/1", n))};
      site->answer(fmt::format("/case{}/1", n), respond("no", 404));
    }
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      // The case number keeps the routes of one case apart from those of the others.
      const std::string path = fmt::format("/case{}/{}", n, i);
      site->answer(path, c.answers[i]);
      endpoints.push_back(site->url(path));
    }
    use_endpoints(endpoints);
    // The site's list grows over all cases, so each is measured by the difference.
    const std::size_t before = site->targets().size();
    auto checked = check();
    EXPECT_EQ(site->targets().size() - before, c.asked);
    if (!c.failure.empty()) {
      ASSERT_FALSE(checked.ok());
      // Searching backwards from position 0 can match only at the start, which makes this a test
      // for a prefix.
      EXPECT_EQ(checked.error().message().rfind(c.failure, 0), 0u) << checked.error().message();
      continue;
    }
    QN_ASSERT_OK(checked);
    ASSERT_EQ(checked->has_value(), c.version.has_value());
    if (c.version) {
      EXPECT_EQ((*checked)->version, *c.version);
    }
  }
}

TEST_F(UpdateCheckTest, ManifestsAndPlatformKeys) {
  struct Case {
    std::string document;
    std::optional<std::string> version;  // offered
    std::string failure;
  };
  // The running version is 2.6.0, so an equal version and its pre-release give success with no
  // offer. The version is judged before the platforms: 2.5.0 with an empty entry for another
  // system is no error, while 2.7.0 with an entry for another system is one. A newer manifest
  // without a signature or with a malformed date fails too.
  const std::vector<Case> cases{
      {manifest("v2.7.0", "https://x.test/p", "s"), "2.7.0", ""},
      {manifest("2.6.0", "https://x.test/p", "s"), std::nullopt, ""},
      {manifest("2.6.0-rc.1", "https://x.test/p", "s"), std::nullopt, ""},
      {R"({"version":"2.7.0","url":"https://x.test/p","signature":"s"})", "2.7.0", ""},
      {R"({"version":"2.7.0","platforms":{"darwin-x86_64":{"url":"https://x.test/p","signature":"s"}}})", std::nullopt,
       fmt::format("None of the fallback platforms `[\"{}-x86_64\"]` were found in the response `platforms` object",
                   target())},
      {R"({"version":"2.5.0","platforms":{"darwin-x86_64":{}}})", std::nullopt, ""},
      {R"({"version":"2.7.0","url":"https://x.test/p"})", std::nullopt,
       "the `signature` field was not set on the updater response"},
      {R"({"version":"2.7.0","signature":"s","pub_date":"2025-01-02"})", std::nullopt,
       "invalid value for `pub_date`: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    // The same path is answered anew for each document.
    site->answer("/m", respond(c.document));
    use_endpoints({site->url("/m")});
    auto checked = check();
    if (!c.failure.empty()) {
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error().message().rfind(c.failure, 0), 0u) << checked.error().message();
      continue;
    }
    QN_ASSERT_OK(checked);
    ASSERT_EQ(checked->has_value(), c.version.has_value());
    if (c.version) {
      EXPECT_EQ((*checked)->version, *c.version);
    }
  }
}

TEST_F(UpdateCheckTest, TheInstallerLanguageFollowsTheSetting) {
  site->answer("/m", respond(newer()));
  use_endpoints({site->url("/m")});
  // Both spellings of zhtw give 2052, and jp, which has no number of its own here, gets the 1033
  // of en.
  const std::vector<std::pair<std::string, std::string>> cases{{"ru", "/LANG=1049"},   {"vi", "/LANG=1066"},
                                                               {"zhtw", "/LANG=2052"}, {"zh_TW", "/LANG=2052"},
                                                               {"en", "/LANG=1033"},   {"jp", "/LANG=1033"}};
  for (const auto& [language, argument] : cases) {
    SCOPED_TRACE(language);
    set_language(language);
    auto checked = check();
    QN_ASSERT_OK(checked);
    ASSERT_TRUE(checked->has_value());
    EXPECT_EQ((*checked)->installer_args, std::vector<std::string>{argument});
  }
}

TEST_F(UpdateCheckTest, TemplatesCarryTheRunningVersionEncoded) {
  config.current_version = "2.6.0+b1";
  // The plus sign has to arrive as %2B, in the path as in the query, since a bare plus in a query
  // is often read as a space.
  const std::string templated = fmt::format("/t/2.6.0%2Bb1/{}-x86_64", target());
  const std::string encoded = fmt::format("/e/2.6.0%2Bb1/{}", target());
  site->answer(templated, respond("", 204));
  site->answer(encoded, respond(newer()));
  // One endpoint has its placeholders in plain braces, the other in percent-encoded ones; both
  // forms must be filled in.
  use_endpoints({site->url("/t/{{current_version}}/{{target}}-{{arch}}?v={{current_version}}&k={{bundle_type}}"),
                 site->url("/e/%7B%7Bcurrent_version%7D%7D/%7B%7Btarget%7D%7D")});
  auto checked = check();
  QN_ASSERT_OK(checked);
  EXPECT_FALSE(checked->has_value());
  // The 204 ended the check, so the second endpoint is not in the list.
  EXPECT_EQ(site->targets(), std::vector<std::string>{templated + "?v=2.6.0%2Bb1&k=unknown"});
  // With a 404 instead, the check goes on to the second endpoint, whose request is then the last
  // one recorded.
  site->answer(templated, respond("", 404));
  checked = check();
  QN_ASSERT_OK(checked);
  EXPECT_TRUE(checked->has_value()) << "2.7.0 is offered over 2.6.0+b1";
  EXPECT_EQ(site->targets().back(), encoded);
}

TEST(VersionRuleTest, OffersNewerReleasesAndTheReleaseOfALocalBuild) {
  struct Case {
    std::string running;
    std::string release;
    bool offered;
  };
  // Build metadata matters here, unlike in plain SemVer precedence. A running 2.6.0+local.5 is
  // offered 2.6.0, and 2.6.0 is offered 2.6.0+1, but b2 is not offered b1. For a running
  // 2.6.0-rc.1+b the bare 2.6.0-rc.1 is no offer, though the full 2.6.0 is, and an empty part
  // after the plus does not make a local build.
  const std::vector<Case> cases{
      {"2.6.0", "v2.7.0", true},
      {"2.6.0", "2.6.0", false},
      {"2.6.0", "2.6.0-rc.1", false},
      {"2.6.0", "2.6.0+1", true},
      {"2.6.0+local.5", "2.6.0", true},
      {"2.6.0-rc.1+b", "2.6.0", true},
      {"2.6.0-rc.1", "2.6.0-rc.2", true},
      {"2.6.0+b2", "2.6.0+b1", false},
      {"2.6.0-rc.1+b", "2.6.0-rc.1", false},
      {"2.6.0+", "2.6.0", false},
      {"2.6.0-alpha", "2.6.0-alpha.1", true},
      {"2.6.0", "2.5.9", false},
  };
  for (const Case& c : cases) {
    auto release = updater::SemVer::parse(c.release);
    ASSERT_TRUE(release) << c.release;
    EXPECT_EQ(updater::version_comparator(c.running, *release), c.offered) << c.running << " vs " << c.release;
  }
  // Leading v's are dropped, even two of them, while the pre-release and build parts survive the
  // round trip.
  EXPECT_EQ(updater::SemVer::parse("vv2.7.0-rc.1+b.2")->to_string(), "2.7.0-rc.1+b.2");
}

}  // namespace
}  // namespace updater_testing
