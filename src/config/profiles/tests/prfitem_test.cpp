// New items: the companion templates, the local profile and its five
// companions, the global enhancement items.
#include <gtest/gtest.h>

#include <regex>

#include "config/profiles/prfitem.hpp"
#include "config/profiles/store.hpp"
#include "config/profiles/subscription_url.hpp"
#include "config/profiles/tests/profiles_fixture.hpp"
#include "error/testing/result_assertions.hpp"

namespace {

namespace fs = std::filesystem;

// Compared byte for byte with what creation writes, so a changed word or blank line in a built-in
// template fails the tests below.
constexpr std::string_view kRulesTemplate =
    "# Profile Enhancement Rules Template for Tarnwell\n"
    "\n"
    "prepend: []\n"
    "\n"
    "append: []\n"
    "\n"
    "delete: []\n";
constexpr std::string_view kProxiesTemplate =
    "# Profile Enhancement Proxies Template for Tarnwell\n"
    "\n"
    "prepend: []\n"
    "\n"
    "append: []\n"
    "\n"
    "delete: []\n";
constexpr std::string_view kGroupsTemplate =
    "# Profile Enhancement Groups Template for Tarnwell\n"
    "\n"
    "prepend: []\n"
    "\n"
    "append: []\n"
    "\n"
    "delete: []\n";
// from_merge picks between these two by its argument: with no uid it makes a companion holding the
// bare heading, with a given uid an item that also carries the profile section.
constexpr std::string_view kEmptyMergeTemplate = "# Profile Enhancement Merge Template for Tarnwell\n\n";
constexpr std::string_view kFullMergeTemplate =
    "# Profile Enhancement Merge Template for Tarnwell\n"
    "\n"
    "profile:\n"
    "  store-selected: true\n";
constexpr std::string_view kScriptTemplate =
    "// Define main function (script entry)\n"
    "\n"
    "function main(config, profileName) {\n"
    "  return config;\n"
    "}\n";
constexpr std::string_view kLocalTemplate =
    "# Profile Template for Tarnwell\n"
    "\n"
    "proxies: []\n"
    "\n"
    "proxy-groups: []\n"
    "\n"
    "rules: []\n";

class PrfItemCreationTest : public ProfilesHomeTest {
 protected:
  // run hands back the finished Result, so the parameters captured by reference outlive the
  // coroutine that moves from them.
  Result<PrfItem> create(ProfilesLayer layer, PrfItem input, std::optional<std::string> text = std::nullopt) {
    return run([&]() -> runtime::Task<Result<PrfItem>> {
      // Local items and refused inputs download nothing.
      prfitem::SubscriptionDownload no_download;
      co_return co_await PrfItem::from_create(layer, std::move(input), std::move(text), std::move(no_download));
    });
  }
  Status append(ProfilesLayer layer, PrfItem& item) {
    return run([&]() -> runtime::Task<Status> { co_return co_await profiles::append_item_locked(layer, item); });
  }
  static PrfItem local_input() {
    PrfItem input;
    input.itype = "local";
    return input;
  }
  // Follows a uid through the list to the item's file name and reads that file from the profiles
  // folder. The uid must be set and listed and its item must have a file, as nothing is checked
  // here.
  std::string file_of(const IProfiles& profiles, const std::optional<TriStr>& uid) const {
    const PrfItem* item = profiles.get_item(uid->view()).value();
    return read_file(home / "profiles" / item->file->str());
  }
};

// The whole uid must be the prefix and exactly 11 letters or digits, so an "L" uid has 12
// characters. The ASSERT keeps an unset uid from being dereferenced, but it leaves only this
// helper and the calling test runs on.
void expect_uid(const std::optional<TriStr>& uid, std::string_view prefix) {
  ASSERT_TRUE(uid);
  EXPECT_TRUE(std::regex_match(uid->str(), std::regex(std::string(prefix) + "[0-9A-Za-z]{11}"))) << uid->str();
}

// Follows a local item through its two stages: from_create writes and lists the companions at once
// but only returns the profile, with its text still in file_data; append_item_locked then writes
// that text and lists the profile.
TEST_F(PrfItemCreationTest, LocalProfileGetsTemplatesAndFiveCompanions) {
  IProfiles start;
  // A set but empty list. The later tests start from an unset one, and creation has to work from
  // both.
  start.items.emplace();
  ProfilesLayer layer(start);
  Result<PrfItem> created = create(layer, local_input());
  QN_ASSERT_OK(created) << created.error().chain();
  PrfItem item = std::move(created).value();

  expect_uid(item.uid, "L");
  EXPECT_EQ(item.itype, TriStr("local"));
  EXPECT_EQ(item.file, TriStr(item.uid->str() + ".yaml"));
  EXPECT_EQ(item.name, TriStr("Local File"));
  // Without a given description the field is set to an empty text, not left unset as url and
  // selected are.
  EXPECT_EQ(item.desc, TriStr(""));
  EXPECT_FALSE(item.url);
  EXPECT_FALSE(item.selected);
  EXPECT_TRUE(item.updated);
  EXPECT_EQ(item.file_data, std::string(kLocalTemplate));
  ASSERT_TRUE(item.option);
  const PrfOption& option = *item.option;
  expect_uid(option.merge, "m");
  expect_uid(option.script, "s");
  expect_uid(option.rules, "r");
  expect_uid(option.proxies, "p");
  expect_uid(option.groups, "g");
  // Creation fills in the five companion uids but no update settings for a local item.
  EXPECT_FALSE(option.allow_auto_update);
  EXPECT_FALSE(option.update_interval);

  // The companions are in the list, in creation order, with their files; the
  // profile itself is not yet.
  ProfilesLayer::Snapshot list = layer.committed();
  std::vector<std::string> order;
  for (const PrfItem& companion : *list->items) order.push_back(companion.itype->str());
  EXPECT_EQ(order, (std::vector<std::string>{"merge", "script", "rules", "proxies", "groups"}));
  EXPECT_FALSE(list->current);
  EXPECT_EQ(file_of(*list, option.merge), kEmptyMergeTemplate);
  EXPECT_EQ(file_of(*list, option.script), kScriptTemplate);
  EXPECT_EQ(file_of(*list, option.rules), kRulesTemplate);
  EXPECT_EQ(file_of(*list, option.proxies), kProxiesTemplate);
  EXPECT_EQ(file_of(*list, option.groups), kGroupsTemplate);
  EXPECT_EQ(list->get_item(option.script->view()).value()->file, TriStr(option.script->str() + ".js"));
  // Creation changes the list in memory and the item files; profiles.yaml has to be saved by a
  // separate step.
  EXPECT_FALSE(fs::exists(home / "profiles.yaml"));

  // The list has no current profile yet, so appending this one also makes it current.
  QN_ASSERT_OK(append(layer, item));
  EXPECT_EQ(read_file(home / "profiles" / item.file->str()), kLocalTemplate);
  EXPECT_EQ(layer.committed()->current, item.uid);
  // Five companion files and the profile's own.
  EXPECT_EQ(profile_files().size(), 6u);
}

// Separates what a local item takes over from its input (name, description, text, companion uids,
// update interval) from what it drops: the address and the download settings, which mean nothing
// for a local file.
TEST_F(PrfItemCreationTest, GivenNameDescTextAndCompanionsAreKept) {
  ProfilesLayer layer(IProfiles{});
  PrfItem input = local_input();
  input.name = "Mine";
  input.desc = "notes";
  input.url = "https://ignored.example/";
  input.option = PrfOption{};
  input.option->rules = "rGiven";
  input.option->update_interval = 30;
  input.option->user_agent = "agent";
  input.option->with_proxy = true;
  input.option->allow_auto_update = false;
  Result<PrfItem> created = create(layer, input, std::string("proxies: []\n"));
  QN_ASSERT_OK(created);
  EXPECT_EQ(created->name, TriStr("Mine"));
  EXPECT_EQ(created->desc, TriStr("notes"));
  EXPECT_FALSE(created->url);
  EXPECT_EQ(created->file_data, "proxies: []\n");
  const PrfOption& option = *created->option;
  EXPECT_EQ(option.rules, TriStr("rGiven"));
  EXPECT_EQ(option.update_interval, 30u);
  // These fields are optionals, so EXPECT_FALSE demands that they are unset. allow_auto_update was
  // given as false, and a stored false would still count as set and fail here.
  EXPECT_FALSE(option.user_agent);
  EXPECT_FALSE(option.with_proxy);
  EXPECT_FALSE(option.allow_auto_update);
  std::vector<std::string> order;
  for (const PrfItem& companion : *layer.committed()->items) order.push_back(companion.itype->str());
  // The given rules uid suppresses only the rules companion. The other four are still made in
  // their usual order, and "rGiven" is accepted although no listed item has that uid.
  EXPECT_EQ(order, (std::vector<std::string>{"merge", "script", "proxies", "groups"}));
}

// With nothing to create the list is not touched at all: it stays unset instead of becoming an
// empty list, and no file appears.
TEST_F(PrfItemCreationTest, AllCompanionsGivenCreatesNone) {
  ProfilesLayer layer(IProfiles{});
  PrfItem input = local_input();
  input.option = PrfOption{};
  input.option->merge = "m";
  input.option->script = "s";
  input.option->rules = "r";
  input.option->proxies = "p";
  input.option->groups = "g";
  Result<PrfItem> created = create(layer, input);
  QN_ASSERT_OK(created);
  EXPECT_FALSE(layer.committed()->items);
  EXPECT_TRUE(profile_files().empty());
}

TEST_F(PrfItemCreationTest, CompanionWriteFailureEndsCreation) {
  ProfilesLayer layer(IProfiles{});
  // With the folder gone the very first write fails. The merge companion comes first, hence the
  // "m" in the expected file name.
  fs::remove_all(home / "profiles");
  Result<PrfItem> created = create(layer, local_input());
  ASSERT_FALSE(created.ok());
  EXPECT_TRUE(
      std::regex_match(created.error().message(), std::regex("failed to write to file \"m[0-9A-Za-z]{11}\\.yaml\"")))
      << created.error().message();
  // The failed companion is not listed, so the list never names a file that could not be written.
  EXPECT_FALSE(layer.committed()->items);
}

// Only the exact type is taken: "merge" is a type that companions carry but cannot be created this
// way, and "Local" fails because the comparison heeds case.
TEST_F(PrfItemCreationTest, CreateRefusesMissingOrUnknownType) {
  ProfilesLayer layer(IProfiles{});
  EXPECT_EQ(create(layer, PrfItem{}).error().message(), "type should not be null");
  PrfItem merge;
  merge.itype = "merge";
  EXPECT_EQ(create(layer, merge).error().message(), "invalid profile item type \"merge\"");
  PrfItem upper;
  upper.itype = "Local";
  EXPECT_EQ(create(layer, upper).error().message(), "invalid profile item type \"Local\"");
  EXPECT_FALSE(layer.committed()->items);
}

// A given uid is used unchanged and also names the file, as in "Merge" and "Merge.yaml"; without
// one a uid is generated from the type's prefix letter. Scripts end in .js, the others in .yaml.
TEST(PrfItemTemplateTest, GlobalAndCompanionConstructors) {
  PrfItem merge = PrfItem::from_merge(TriStr("Merge"));
  EXPECT_EQ(merge.uid, TriStr("Merge"));
  EXPECT_EQ(merge.itype, TriStr("merge"));
  EXPECT_EQ(merge.file, TriStr("Merge.yaml"));
  EXPECT_EQ(merge.file_data, std::string(kFullMergeTemplate));
  EXPECT_FALSE(merge.name);
  EXPECT_FALSE(merge.option);

  PrfItem script = PrfItem::from_script(TriStr("Script"));
  EXPECT_EQ(script.file, TriStr("Script.js"));
  EXPECT_EQ(script.itype, TriStr("script"));
  EXPECT_EQ(script.file_data, std::string(kScriptTemplate));

  PrfItem fresh_merge = PrfItem::from_merge(std::nullopt);
  expect_uid(fresh_merge.uid, "m");
  EXPECT_EQ(fresh_merge.file_data, std::string(kEmptyMergeTemplate));

  PrfItem rules = PrfItem::from_template("r", "rules", kRulesTemplate);
  expect_uid(rules.uid, "r");
  EXPECT_EQ(rules.file, TriStr(rules.uid->str() + ".yaml"));
  EXPECT_EQ(rules.itype, TriStr("rules"));
  EXPECT_TRUE(rules.updated);
  EXPECT_FALSE(rules.selected);
}

TEST(WebPageAddressTest, OnlyHttpUrlsWithAHostPass) {
  const struct {
    std::string_view text;
    bool valid;
  } cases[] = {
      {"https://example.com", true},
      {" http://example.com/page \n", true},
      {"HTTPS://EXAMPLE.COM/", true},
      {"", false},
      {"ftp://example.com/", false},
      {"example.com", false},
      {"https://", false},
      {"not a url", false},
      {"file:///etc/passwd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(prfitem::is_web_page_address(c.text), c.valid) << c.text;
}

// When the address has no question mark, its first ampersand becomes one; a question mark
// anywhere, even a trailing one, leaves the address as it is. The mended query is also written
// anew: in "name=a+b%21&x&&y=%7e" the bare x gains an equals sign, the empty pair vanishes and %7e
// becomes %7E. A fragment such as #top stays behind the query.
TEST(SubscriptionUrlTest, AmpersandInPlaceOfQuestionMarkIsMended) {
  const struct {
    std::string_view input;
    std::string_view requested;
  } cases[] = {
      {"https://example.com/p&a=1&b=2", "https://example.com/p?a=1&b=2"},
      {"https://example.com/api/sub&token=abc&flag=1#top", "https://example.com/api/sub?token=abc&flag=1#top"},
      {"https://example.com/p&name=a+b%21&x&&y=%7e", "https://example.com/p?name=a+b%21&x=&y=%7E"},
      {"https://example.com/p&", "https://example.com/p?"},
      {"https://example.com/p&a=1?b=2", "https://example.com/p&a=1?b=2"},
      {"https://example.com/p&a=1?", "https://example.com/p&a=1?"},
      {"https://example.com/sub", "https://example.com/sub"},
  };
  for (const auto& c : cases) {
    Result<std::string> parsed = prfitem::parse_subscription_url(c.input);
    QN_ASSERT_OK(parsed) << c.input;
    EXPECT_EQ(*parsed, c.requested) << c.input;
  }
}

// The raw space in the path makes parsing fail. The message must still say what went wrong, but
// without the long path segment, since subscription addresses often carry their access token
// there.
TEST(SubscriptionUrlTest, UnparsableUrlIsShownMasked) {
  Result<std::string> parsed =
      prfitem::parse_subscription_url("https://example.com/with-a-long-secret-token-inside/a b");
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().message().rfind("failed to parse subscription URL: ", 0), 0u);
  EXPECT_EQ(parsed.error().message().find("with-a-long-secret-token-inside"), std::string::npos)
      << parsed.error().message();
}

// self_proxy is looked at first, so with both flags true the route goes through the core.
// with_proxy decides only when self_proxy is false or unset, and unset flags or a missing option
// mean a direct download.
TEST(DownloadProxyTest, RouteFromOption) {
  auto with = [](std::optional<bool> self, std::optional<bool> system) {
    PrfOption option;
    option.self_proxy = self;
    option.with_proxy = system;
    return DownloadProxy::from_option(option).kind;
  };
  EXPECT_EQ(DownloadProxy::from_option(std::nullopt).kind, DownloadProxy::Direct);
  EXPECT_EQ(with(std::nullopt, std::nullopt), DownloadProxy::Direct);
  EXPECT_EQ(with(true, true), DownloadProxy::ThroughCore);
  EXPECT_EQ(with(false, true), DownloadProxy::ThroughSystem);
  EXPECT_EQ(with(std::nullopt, false), DownloadProxy::Direct);
}

}  // namespace
