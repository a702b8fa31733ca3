// switch_proxy_node against the stand-in core: the choice reaches the core
// and the current profile, and an unused group's select group follows it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/profile/tests/profile_ops_fixture.hpp"
#include "mihomo-control/client/mihomo.hpp"

namespace cmd {
namespace {

using ::testing::ElementsAre;

constexpr const char* kGroups = R"(proxies:
- {name: a, type: http, server: 127.0.0.1, port: 1}
- {name: b, type: http, server: 127.0.0.1, port: 2}
- {name: c, type: http, server: 127.0.0.1, port: 3}
proxy-groups:
- {name: Pick, type: select, proxies: [a, b]}
- {name: Outer, type: select, proxies: [c, Pick]}
rules:
- MATCH,Outer
)";

class NodeSwitchTest : public cmd_testing::ProfileOpsTest {
 protected:
  void SetUp() override {
    ProfileOpsTest::SetUp();
    IProfiles list;
    list.current = TriStr("A");
    list.items = {item("A", "local", "A.yaml")};
    use_profiles(list, {{"A.yaml", kGroups}});
    ASSERT_EQ(invoke("enhance_profiles", "{}"), ipc_testing::resolved(R"({"status":"valid"})"));
  }
  std::string now_of(const std::string& group) {
    auto client = lifecycle->client();
    auto record = run([client, group]() -> runtime::Task<Result<mihomo::Proxy>> {
      co_return co_await client->get_proxy_by_name(group);
    });
    return record.ok() ? record->now.value_or("") : "error: " + record.error().message();
  }
  std::vector<std::pair<std::string, std::string>> selected() {
    std::vector<std::pair<std::string, std::string>> out;
    const IProfiles list = committed();
    for (const PrfSelected& entry : (*list.items)[0].selected.value_or(std::vector<PrfSelected>{})) {
      out.emplace_back(entry.name->str(), entry.now->str());
    }
    return out;
  }
};

TEST_F(NodeSwitchTest, ChoiceReachesCoreAndProfileAndTheUnusedGroupIsPointedAt) {
  EXPECT_EQ(invoke("switch_proxy_node", R"({"groupName":"Pick","proxyName":"b","unfix":false})"),
            ipc_testing::resolved("null"));
  EXPECT_EQ(now_of("Pick"), "b");
  EXPECT_EQ(now_of("Outer"), "Pick");
  EXPECT_THAT(selected(), ElementsAre(std::pair<std::string, std::string>{"Pick", "b"},
                                      std::pair<std::string, std::string>{"Outer", "Pick"}));
  EXPECT_EQ(saved(), committed());
}

TEST_F(NodeSwitchTest, RefusedSelectionRecordsNothing) {
  const ipc_testing::Delivery reply =
      invoke("switch_proxy_node", R"({"groupName":"Nowhere","proxyName":"b","unfix":false})");
  EXPECT_EQ(reply.kind, ipc_testing::Delivery::Kind::Reject);
  EXPECT_THAT(reply.json, ::testing::StartsWith(R"({"detail":)"));
  EXPECT_TRUE(selected().empty());
  EXPECT_EQ(invoke("switch_proxy_node", R"({"groupName":"Pick","proxyName":"b","unfix":"true"})").kind,
            ipc_testing::Delivery::Kind::Reject);
  EXPECT_EQ(now_of("Pick"), "a");
}

}  // namespace
}  // namespace cmd
