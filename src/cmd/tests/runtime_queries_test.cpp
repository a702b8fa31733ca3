// The runtime configuration queries and the proxy chain through the
// dispatcher, on the holder's runtime layer (fresh in each test process).
#include <gtest/gtest.h>

#include "cmd/proxy_chain.hpp"
#include "cmd/tests/command_fixture.hpp"
#include "config/config.hpp"
#include "core/manager/core_manager.hpp"
#include "draft/draft_transaction.hpp"
#include "yaml/reader.hpp"

namespace cmd {
namespace {

using ipc_testing::rejected;
using ipc_testing::resolved;

// E dials through M and M through A, which ends the chain; P and Q dial through each other and
// form a cycle. The proxies are listed exit first, so an answer in entry-first order cannot simply
// be the file's order.
constexpr const char* kChained = R"(mode: rule
proxies:
- {name: E, type: http, server: e.example, port: 1, dialer-proxy: M}
- {name: M, type: http, server: m.example, port: 1, dialer-proxy: A}
- {name: A, type: http, server: a.example, port: 1}
- {name: P, type: http, server: p.example, port: 1, dialer-proxy: Q}
- {name: Q, type: http, server: q.example, port: 1, dialer-proxy: P}
mixed-port: 7897
)";

// The text must be valid YAML with a mapping at the top, since neither step handles anything else.
yaml::Mapping mapping_of(const char* text) { return yaml::parse(text).value().as_mapping(); }

class RuntimeQueriesTest : public cmd_testing::CommandTest {
 protected:
  // Replaces the whole configuration, so nothing from an earlier call in the same test remains.
  // The coroutine reads text through the lambda object, a temporary that lives until the end of
  // the full expression; that is enough because block_on returns only when the coroutine is done.
  void set_runtime(const char* text) {
    rt->handle().block_on([text]() -> runtime::Task<void> {
      Draft<IRuntime> layer = co_await Config::runtime();
      layer.edit_draft([&](IRuntime& record) {
        record.config = mapping_of(text);
        record.chain_logs["Script"] = {{"log", "first"}, {"error", "second"}};
      });
      // Commits the edited draft, so the commands that follow find the layer settled and not in
      // the middle of an edit.
      layer.apply();
    });
  }
};

// No set_runtime comes first here. Without a configuration the queries split: config and summary
// answer null and the logs an empty object, while the YAML text and the proxy chain are rejected.
TEST_F(RuntimeQueriesTest, BeforeTheFirstBuild) {
  EXPECT_EQ(invoke("get_runtime_config"), resolved("null"));
  EXPECT_EQ(invoke("get_runtime_summary"), resolved("null"));
  EXPECT_EQ(invoke("get_runtime_yaml"), rejected(R"({"detail":"failed to parse config to yaml file"})"));
  EXPECT_EQ(invoke("get_runtime_logs"), resolved("{}"));
  EXPECT_EQ(invoke("get_runtime_proxy_chain_config", R"({"proxyChainExitNode":"E"})"),
            rejected(R"({"detail":"failed to parse config to yaml file"})"));
}

TEST_F(RuntimeQueriesTest, JsonAndYamlListTheKeysInOneOrder) {
  // The keys are deliberately out of alphabetical order, so sorting them in either output would
  // show. The YAML comes back as a JSON string, hence its line breaks appear as \n.
  set_runtime("zeta: 1\nalpha: [a, {b: true}]\nmid: null\n");
  EXPECT_EQ(invoke("get_runtime_config"), resolved(R"({"zeta":1,"alpha":["a",{"b":true}],"mid":null})"));
  EXPECT_EQ(invoke("get_runtime_yaml"), resolved(R"("zeta: 1\nalpha:\n- a\n- b: true\nmid: null\n")"));
  EXPECT_EQ(invoke("get_runtime_logs"), resolved(R"({"Script":[["log","first"],["error","second"]]})"));
}

struct SummaryCase {
  const char* config;
  const char* summary;
};

// The keys as written (null when absent) and the proxies' names in order.
const SummaryCase kSummaries[] = {
    {"zeta: 1\n", R"({"mode":null,"mixed-port":null,"authentication":null,"proxyNames":[]})"},
    {"mode: Global\nmixed-port: 7897\nauthentication: [\"u:p\", 3]\n"
     "proxies:\n- {name: A, type: http}\n- {type: http}\n- {name: [B]}\n- C\n- {name: D}\n",
     R"({"mode":"Global","mixed-port":7897,"authentication":["u:p",3],"proxyNames":["A","D"]})"},
    {"mode: [rule]\nmixed-port: \"x\"\nproxies: {name: A}\nrules: MATCH,DIRECT\n",
     R"({"mode":["rule"],"mixed-port":"x","authentication":null,"proxyNames":[]})"},
};

// In the second case only A and D are listed: the entry without a name, the one whose name is a
// list and the bare text C are skipped without an error. In the third, proxies is a mapping and
// not a list, so no names are given, while mode and mixed-port are passed on whatever their type.
TEST_F(RuntimeQueriesTest, TheSummaryHoldsTheShownKeysAndTheProxiesNames) {
  for (const SummaryCase& c : kSummaries) {
    SCOPED_TRACE(c.config);
    set_runtime(c.config);
    EXPECT_EQ(invoke("get_runtime_summary"), resolved(c.summary));
  }
}

TEST_F(RuntimeQueriesTest, TheChainIsWalkedFromTheExitToTheEntry) {
  set_runtime(kChained);
  const std::string a = "- name: A\n  type: http\n  server: a.example\n  port: 1\n";
  const std::string m = "- name: M\n  type: http\n  server: m.example\n  port: 1\n  dialer-proxy: A\n";
  const std::string e = "- name: E\n  type: http\n  server: e.example\n  port: 1\n  dialer-proxy: M\n";
  auto chain_of = [&](const std::string& exit) {
    return invoke("get_runtime_proxy_chain_config", R"({"proxyChainExitNode":")" + exit + R"("})");
  };
  // The walk goes from E to M to A, but the answer is listed the other way round, entry first and
  // exit last. Starting at M leaves E out, as links are followed only towards the entry.
  EXPECT_EQ(chain_of("E"), resolved(json::to_text("proxies:\n" + a + m + e)));
  EXPECT_EQ(chain_of("M"), resolved(json::to_text("proxies:\n" + a + m)));
  // A has no dialer-proxy, so it is not the exit of a chain and the list is empty, just as for a
  // name that does not exist.
  EXPECT_EQ(chain_of("A"), resolved(json::to_text(std::string("proxies: []\n"))));
  EXPECT_EQ(chain_of("nobody"), resolved(json::to_text(std::string("proxies: []\n"))));
  // P leads to Q and Q back to P, so the walk has to stop at a proxy it has already met. Reversed,
  // that puts Q before P; find gives the first occurrence, so no P may come earlier.
  const ipc_testing::Delivery cycle = chain_of("P");
  ASSERT_EQ(cycle.kind, ipc_testing::Delivery::Kind::Resolve);
  EXPECT_NE(cycle.json.find("name: Q"), std::string::npos);
  EXPECT_LT(cycle.json.find("name: Q"), cycle.json.find("name: P"));
}

TEST_F(RuntimeQueriesTest, ADialerThatIsNotTextEndsTheChainAtItsProxy) {
  // The key is there but is no text, so no next proxy can be looked up. E is still answered, with
  // its list intact, unlike a proxy that lacks the key.
  set_runtime("proxies:\n- {name: E, type: http, dialer-proxy: [A]}\n- {name: A, type: http}\n");
  EXPECT_EQ(invoke("get_runtime_proxy_chain_config", R"({"proxyChainExitNode":"E"})"),
            resolved(json::to_text(std::string("proxies:\n- name: E\n  type: http\n  dialer-proxy:\n  - A\n"))));
}

TEST_F(RuntimeQueriesTest, ProxiesMissingFromTheConfiguration) {
  // A configuration exists but has no proxies, which gives a different error from having no
  // configuration at all.
  set_runtime("mode: rule\n");
  EXPECT_EQ(invoke("get_runtime_proxy_chain_config", R"({"proxyChainExitNode":"E"})"),
            rejected(R"({"detail":"failed to get proxies or proxy-groups"})"));
}

TEST_F(RuntimeQueriesTest, AnUpdateWhileTheFlagIsHeldIsBusy) {
  set_runtime(kChained);
  manager::CoreManager& core = manager::CoreManager::global();
  // The test takes the flag itself to stand in for a running update. Being busy is a normal,
  // resolved answer. The flag lives in a process-wide object, so it must be given back afterwards.
  ASSERT_TRUE(core.try_begin_update());
  EXPECT_EQ(invoke("update_proxy_chain_config_in_runtime", R"({"proxyChainConfig":["A","M","E"]})"),
            resolved(R"({"status":"busy"})"));
  core.finish_update();
  EXPECT_EQ(invoke("get_runtime_proxy_chain_config", R"({"proxyChainExitNode":"E"})").json.find("dialer-proxy: M") !=
                std::string::npos,
            true);
}

// Another edit holds the runtime layer: the update is refused with the
// layer's name and gives the update flag back, so the next one can run.
TEST_F(RuntimeQueriesTest, AnUpdateWhileTheRuntimeIsEditedElsewhereFailsAndFreesTheFlag) {
  set_runtime(kChained);
  // The transaction is handed out of the coroutine and kept in other, so the layer stays held
  // while the command below runs.
  auto other = rt->handle().block_on([]() -> runtime::Task<Result<DraftTransaction>> {
    Draft<IRuntime> layer = co_await Config::runtime();
    co_return DraftTransaction::begin({layer.layer()});
  });
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(invoke("update_proxy_chain_config_in_runtime", R"({"proxyChainConfig":["A","M","E"]})"),
            rejected(R"({"detail":"configuration layer app_lib::config::runtime::IRuntime is being changed )"
                     R"(elsewhere"})"));
  { DraftTransaction released = std::move(other).value(); }
  manager::CoreManager& core = manager::CoreManager::global();
  // Taking the flag succeeds only if the refused command released it. The test then releases it
  // too.
  EXPECT_TRUE(core.try_begin_update());
  core.finish_update();
}

// Writes each proxy as name<dialer and a space, in file order, with nothing after < when there is
// no dialer: "E<M M<A A< ". It expects a proxies list in which each entry has a name and any
// dialer is text.
std::string dialers(const yaml::Mapping& config) {
  std::string shown;
  for (const yaml::YamlValue& entry : config.find("proxies")->as_sequence()) {
    const yaml::YamlValue* dialer = entry.get("dialer-proxy");
    shown += std::string(entry.get("name")->as_str()) + "<" + (dialer ? std::string(dialer->as_str()) : "") + " ";
  }
  return shown;
}

// A chain is given entry first, and each proxy dials through the one before it. The calls work on
// the same mapping, so each one must also clear the links left by the last: after A, P, E, M has
// lost its link to A and Q its link to P.
TEST(ProxyChainEditTest, OnlyTheNewChainsKeysRemain) {
  yaml::Mapping config = mapping_of(kChained);
  set_proxy_chain(config, yaml::Sequence{"A", "M", "E"});
  EXPECT_EQ(dialers(config), "E<M M<A A< P< Q< ");
  set_proxy_chain(config, yaml::Sequence{"A", "P", "E"});
  EXPECT_EQ(dialers(config), "E<P M< A< P<A Q< ");
  // Names are not checked against the proxies: E is made to dial through "nobody", although no
  // such entry exists to carry a link to M.
  set_proxy_chain(config, yaml::Sequence{"Q", "M", "nobody", "E"});
  EXPECT_EQ(dialers(config), "E<nobody M<Q A< P< Q< ");
  set_proxy_chain(config, std::nullopt);
  EXPECT_EQ(dialers(config), "E< M< A< P< Q< ");
}

}  // namespace
}  // namespace cmd
