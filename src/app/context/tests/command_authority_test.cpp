/*
 * Checks which commands the granted permissions let a caller run, and what the scopes attached to
 * those permissions let the admitted commands touch. The fixture builds the authority from the
 * real grants and the plugin manifests, so the expected texts and counts pin the shipped
 * permissions and not sample data. Calls first go through admission, then the scopes found for a
 * call are handed to the URL and path checks. The path-pattern test stands apart, as it builds its
 * scopes by hand. The last test pins the size and ends of the grant tables, so a changed grant
 * shows up there as a changed number.
 */
#include "app/context/command_authority.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "app/context/granted_commands.hpp"
#include "app/context/permission_manifest.hpp"
#include "app/context/scope_check.hpp"
#include "error/testing/result_assertions.hpp"
#include "mihomo-control/client/commands.hpp"

namespace app_context {
namespace {

class CommandAuthorityTest : public ::testing::Test {
 protected:
  // GoogleTest constructs a new fixture for each test, so each test works on its own freshly built
  // authority.
  CommandAuthority authority = granted_command_authority(own_plugin_manifests());

  // Folds both outcomes into one string, so a table row can hold either "admitted" or the exact
  // refusal text. The route itself is dropped here; the dispatcher test calls admit directly to
  // see it.
  std::string refusal(const CommandCall& call) const {
    auto route = authority.admit(call);
    return route ? "admitted" : route.error().message();
  }
};

// The baseline caller: both names are "main" and the origin flag is true. Rows that vary one of
// these spell the call out instead.
CommandCall from_main(std::string_view command) { return {command, "main", "main", true}; }

std::string text_of(const Status& status) { return status ? "ok" : status.error().message(); }

// The rows with mixed names show that the two names count separately. plugin:app|name is admitted
// for "main", "settings" but not for "settings", "main", so its grant hangs on the first name.
// plugin:mihomo|get_version is admitted for "settings", "main", so there the second name is
// enough. With both names "main" but the flag false, the same command is refused.
TEST_F(CommandAuthorityTest, OneTableOfCalls) {
  struct Case {
    CommandCall call;
    std::string expected;
  } cases[] = {
      {from_main("plugin:shell|open"), "Command plugin:shell|open not allowed by ACL"},
      {from_main("plugin:window-state|save_window_state"),
       "Command plugin:window-state|save_window_state not allowed by ACL"},
      {from_main("plugin:fs|remove"), "Command plugin:fs|remove not allowed by ACL"},
      {from_main("plugin:fs|mkdir"), "Command plugin:fs|mkdir not allowed by ACL"},
      {from_main("plugin:fs|write_text_file"), "Command plugin:fs|write_text_file not allowed by ACL"},
      {from_main("plugin:fs|write_file"), "Command plugin:fs|write_file not allowed by ACL"},
      {from_main("plugin:fs|write"), "Command plugin:fs|write not allowed by ACL"},
      {from_main("plugin:fs|read_text_file"), "admitted"},
      {from_main("plugin:fs|open"), "admitted"},
      {{"plugin:app|name", "settings", "settings", true}, "Command plugin:app|name not allowed by ACL"},
      {{"plugin:app|name", "settings", "main", true}, "Command plugin:app|name not allowed by ACL"},
      {{"plugin:app|name", "main", "settings", true}, "admitted"},
      {{"plugin:mihomo|get_version", "settings", "settings", true},
       "Command plugin:mihomo|get_version not allowed by ACL"},
      {{"plugin:mihomo|get_version", "settings", "main", true}, "admitted"},
      {{"plugin:mihomo|get_version", "main", "main", false}, "Command plugin:mihomo|get_version not allowed by ACL"},
      {from_main("plugin:mihomo|nope"), "Command plugin:mihomo|nope not allowed by ACL"},
      {from_main("plugin:http|fetch"), "admitted"},
      {from_main("plugin:opener|open_url"), "admitted"},
      {from_main("plugin:app|version"), "admitted"},
      {from_main("plugin:nothing"), "Command plugin:nothing not allowed by ACL"},
      {from_main(kChannelFetchCommand), "admitted"},
      {from_main("get_profiles"), "admitted"},
      {{"get_profiles", "other", "other", false}, "Command get_profiles not allowed by ACL"},
  };
  // The whole message is compared, so its wording and the quoted command are part of what is
  // pinned. The streamed command tells which row failed.
  for (const Case& test : cases) EXPECT_EQ(refusal(test.call), test.expected) << test.call.command;
}

TEST_F(CommandAuthorityTest, OwnCommandsGoToTheDispatcherAndPluginKeysToTheirPlugin) {
  // An admitted call also carries the place it goes to: a bare name goes to the dispatcher, a
  // "plugin:" key to its plugin.
  EXPECT_EQ(*authority.admit(from_main("get_profiles")), CommandRoute::Dispatcher);
  EXPECT_EQ(*authority.admit(from_main("export_diagnostic_info")), CommandRoute::Dispatcher);
  EXPECT_EQ(*authority.admit(from_main("plugin:mihomo|get_proxies")), CommandRoute::Plugin);
}

TEST_F(CommandAuthorityTest, EveryCoreControlCommandIsAdmittedFromTheMainWebview) {
  // The count is asserted before the loop, because a loop over an empty list would pass without
  // checking anything.
  ASSERT_EQ(mihomo::command_names().size(), 39u);
  for (std::string_view command : mihomo::command_names()) {
    std::string key = "plugin:mihomo|" + std::string(command);
    // The first name is "other" on purpose, so admission can't come from it and must rest on the
    // second name, "main".
    EXPECT_EQ(refusal({key, "other", "main", true}), "admitted") << key;
  }
}

TEST_F(CommandAuthorityTest, UrlsAreBoundByTheScopesOfTheCall) {
  auto fetch = authority.scopes_of(from_main("plugin:http|fetch"));
  auto open_url = authority.scopes_of(from_main("plugin:opener|open_url"));
  ASSERT_EQ(fetch.size(), 1u);
  ASSERT_EQ(open_url.size(), 1u);
  // Three records admit the fetch, yet scopes_of returned one scope for the same call. The two
  // counts differ because a record can admit a command without carrying a scope.
  EXPECT_EQ(authority.admitting_records(from_main("plugin:http|fetch")).size(), 3u);
  struct Case {
    // Points at one of the two local vectors above, which outlive the table, so a row can choose
    // its scopes without copying them.
    const std::vector<const Scope*>* scopes;
    std::string_view url;
    std::string expected;
  } cases[] = {
      {&fetch, "https://example.com/sub?token=1", "ok"},
      {&fetch, "http://10.0.0.1:8080/a/b", "ok"},
      {&fetch, "https://example.com", "ok"},
      {&fetch, "ftp://example.com/file", "url not allowed on the configured scope: ftp://example.com/file"},
      {&fetch, "file:///etc/passwd", "url not allowed on the configured scope: file:///etc/passwd"},
      {&open_url, "https://github.com/releases", "ok"},
      {&open_url, "mailto:someone@example.com", "url not allowed on the configured scope: mailto:someone@example.com"},
      {&open_url, "tel:+4912345", "url not allowed on the configured scope: tel:+4912345"},
      {&open_url, "file:///tmp/x", "url not allowed on the configured scope: file:///tmp/x"},
  };
  // Refusals quote the URL as it was given. The opener rows show that mailto: and tel: links are
  // refused, although the opener command itself is admitted.
  for (const Case& test : cases) EXPECT_EQ(text_of(check_url(*test.scopes, test.url)), test.expected) << test.url;
}

TEST_F(CommandAuthorityTest, FileReadsAdmitAnyPathAndOpenRefusesWriting) {
  auto scopes = authority.scopes_of(from_main("plugin:fs|read_text_file"));
  ASSERT_EQ(scopes.size(), 1u);
  PathVariables variables{{"$APPDATA", "/home/u/.local/share/app.quenor.desktop"}};
  // The last path is relative and matches no variable, yet passes as well, so this scope does not
  // tie reads to a directory.
  for (std::string_view path : {"/etc/hostname", "/home/u/Downloads/sub.yaml", "relative/file.txt"})
    EXPECT_EQ(text_of(check_path(scopes, path, variables)), "ok") << path;

  // The value of an option counts, not its presence: "write":false passes while "write":true is
  // refused. "create", "truncate" and "append" are each refused without "write" being set, and the
  // message names the option at fault.
  struct Case {
    const char* options;
    std::string expected;
  } cases[] = {
      {R"({"read":true})", "ok"},
      {R"({"read":true,"write":false})", "ok"},
      {R"({"write":true})", "opening a file for writing is not allowed: write"},
      {R"({"read":true,"create":true})", "opening a file for writing is not allowed: create"},
      {R"({"truncate":true})", "opening a file for writing is not allowed: truncate"},
      {R"({"append":true})", "opening a file for writing is not allowed: append"},
  };
  for (const Case& test : cases)
    EXPECT_EQ(text_of(check_open_options(boost::json::parse(test.options))), test.expected) << test.options;
}

TEST(PathScopeTest, PatternsOfDirectoriesAdmitWhatTheyName) {
  Scope scope;
  // Entries come in two forms, an object with a "path" key and a bare string, and both must work
  // in one list.
  scope.allow = {boost::json::object{{"path", "$APPCONFIG"}}, boost::json::object{{"path", "$APPCONFIG/*"}},
                 boost::json::value("$RESOURCE/../**")};
  std::vector<const Scope*> scopes{&scope};
  PathVariables variables{{"$APPCONFIG", "/cfg"}, {"$RESOURCE", "/opt/q/res"}};
  struct Case {
    std::string_view path;
    bool admitted;
  } cases[] = {
      {"/cfg", true},       {"/cfg/a.yaml", true}, {"/cfg/a/b.yaml", false}, {"/cfg/../etc/passwd", false},
      {"/opt/q/x/y", true}, {"/opt/other", false}, {"/cfgx", false},
  };
  for (const Case& test : cases) EXPECT_EQ(check_path(scopes, test.path, variables).ok(), test.admitted) << test.path;
  // $APPLOG has no entry in the variables, and a pattern that can't be filled in must admit
  // nothing rather than everything.
  Scope unknown;
  unknown.allow = {boost::json::value("$APPLOG/**")};
  EXPECT_FALSE(check_path({&unknown}, "/anything", variables).ok());
}

TEST_F(CommandAuthorityTest, TablesHoldTheGrantsOfTheMainWindow) {
  const GrantTable& granted = authority.granted();
  std::size_t records = 0, webview_main = 0, scoped = 0;
  for (const auto& [key, list] : granted) {
    for (const GrantRecord& record : list) {
      ++records;
      EXPECT_EQ(record.windows, std::vector<std::string>{"main"}) << key;
      EXPECT_TRUE(record.local_origin) << key;
      // Adds the bool as 0 or 1. Records with other webview lists are legal and simply not
      // counted.
      webview_main += record.webviews == std::vector<std::string>{"main"};
      scoped += record.scope.has_value();
    }
  }
  // One command can be granted by several records, hence 328 records under 231 keys;
  // plugin:fs|open alone has seven.
  EXPECT_EQ(granted.size(), 231u);
  EXPECT_EQ(records, 328u);
  EXPECT_EQ(webview_main, 89u);
  EXPECT_EQ(scoped, 6u);
  EXPECT_TRUE(authority.denied().empty());
  // Equals the number of scoped records counted above.
  EXPECT_EQ(authority.command_scopes().size(), 6u);
  ASSERT_EQ(authority.plugin_scopes().size(), 1u);
  EXPECT_EQ(authority.plugin_scopes().at("fs").allow.size(), 34u);
  EXPECT_EQ(granted.at("plugin:fs|open").size(), 7u);
  EXPECT_EQ(granted.at("plugin:fs|stat").size(), 6u);
  EXPECT_EQ(granted.at("plugin:dialog|message").size(), 4u);
  // The table is ordered by key, so its two ends pin the first and last granted command.
  EXPECT_EQ(granted.begin()->first, "plugin:app|bundle_type");
  EXPECT_EQ(granted.rbegin()->first, "plugin:window|unminimize");
  // The 6 is a key and not a position: with six entries, position 6 would lie past the end.
  EXPECT_EQ(boost::json::serialize(authority.command_scopes().at(6).allow[0]), R"({"url":"http://*"})");
}

}  // namespace
}  // namespace app_context
