// get_clash_info and get_clash_mode read the template's committed record.
#include <gtest/gtest.h>

#include "cmd/tests/command_fixture.hpp"
#include "config/config.hpp"
#include "yaml/reader.hpp"

namespace cmd {
namespace {

using ipc_testing::resolved;

class ClashQueriesTest : public cmd_testing::CommandTest {
 protected:
  // Commits `text` as the template, or leaves it as an open draft.
  void set_template(const char* text, bool commit = true) {
    rt->handle().block_on([text, commit]() -> runtime::Task<void> {
      Draft<IClashTemp> layer = co_await Config::clash();
      // The parsed mapping replaces the record's whole mapping, so a key set by an earlier call
      // and left out of this text is gone.
      layer.edit_draft([&](IClashTemp& record) { record.mapping = yaml::parse(text).value().as_mapping(); });
      if (commit) layer.apply();
    });
  }
};

TEST_F(ClashQueriesTest, ModeIsTheTemplatesTextOrNull) {
  // Text comes back with its case kept, as "Global" shows. A missing mode and the number 1 both
  // give null: the number is not turned into text.
  const std::pair<const char*, const char*> cases[] = {
      {"mode: rule\n", R"("rule")"}, {"mode: Global\n", R"("Global")"}, {"port: 1\n", "null"}, {"mode: 1\n", "null"}};
  for (const auto& [text, answer] : cases) {
    set_template(text);
    EXPECT_EQ(invoke("get_clash_mode"), resolved(answer)) << text;
  }
}

TEST_F(ClashQueriesTest, AnOpenDraftIsNotRead) {
  set_template("mode: rule\nexternal-controller: ':9097'\n");
  // This draft stays uncommitted, so both queries below must still answer from the first template:
  // rule and port 9097, not global and 9090.
  set_template("mode: global\nexternal-controller: 0.0.0.0:9090\n", false);
  EXPECT_EQ(invoke("get_clash_mode"), resolved(R"("rule")"));
  EXPECT_EQ(invoke("get_clash_info"),
            resolved(R"({"mixed_port":7897,"socks_port":7898,"port":7899,"server":"127.0.0.1:9097","secret":null})"));
}

TEST_F(ClashQueriesTest, InfoFallsBackToTheDefaults) {
  set_template("external-controller: 0.0.0.0:9090\nmixed-port: '0'\nsecret: 123\nport: 7000\n");
  EXPECT_EQ(invoke("get_clash_info"),
            resolved(R"({"mixed_port":7897,"socks_port":7898,"port":7000,"server":"127.0.0.1:9090","secret":"123"})"));
}

}  // namespace
}  // namespace cmd
