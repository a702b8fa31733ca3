// get_proxy_view, get_proxy_view_if_changed and get_current_node_view
// through the dispatcher, against the stand-in core.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cmd/registration.hpp"
#include "config/config.hpp"
#include "error/result.hpp"
#include "core/notify/handle.hpp"
#include "feat/proxy_view/testing/standin_core.hpp"
#include "ipc/tests/recording_resolver.hpp"
#include "runtime/runtime.hpp"
#include "yaml/reader.hpp"

namespace cmd {
namespace {

using ipc_testing::RecordingResolver;

// One select group with a single node is enough for the assertions that look for "Pick" in an
// answer. The same text is parsed again by runtime_names_the_groups, so the group it names there
// is the one the core already runs.
constexpr const char* kConfig = R"(mixed-port: 0
proxies:
- {name: one, type: http, server: 127.0.0.1, port: 1}
proxy-groups:
- {name: Pick, type: select, proxies: [one]}
)";

// Each test gets its own runtime and dispatcher, but the core's client is reached through the
// process-wide handle::Handle, so a test installs its client there before invoking a command. rt
// has to be declared before dispatcher: members are initialised in declaration order and the
// dispatcher's initialiser takes rt.handle().
class ProxyViewCommandTest : public ::testing::Test {
 protected:
  runtime::Runtime rt = runtime::Runtime::build().value();
  ipc::Dispatcher dispatcher{rt.handle()};
  // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs on a
  // half-registered dispatcher.
  void SetUp() override { ASSERT_TRUE(register_commands(dispatcher).ok()); }
  // The global handle outlives the fixture. Clearing it drops its hold on this test's client
  // before the runtime is shut down, and keeps a later test in the same process from finding it.
  void TearDown() override {
    handle::Handle::global().set_mihomo(nullptr);
    rt.shutdown();
  }

  // Sends one command and blocks until the resolver has recorded its reply. If wait_reply() comes
  // back empty, the caller gets a default Delivery instead of an exception, and its own comparison
  // then has to catch that. The resolver is shared because the dispatcher takes it as part of the
  // call while this method still reads from it.
  ipc_testing::Delivery invoke(const char* command = "get_proxy_view", const char* args = "{}") {
    auto resolver = std::make_shared<RecordingResolver>();
    EXPECT_TRUE(dispatcher.dispatch(ipc_testing::call(command, args, resolver)));
    return resolver->wait_reply().value_or(ipc_testing::Delivery{});
  }
};

TEST_F(ProxyViewCommandTest, AnswersTheViewOfTheRunningCore) {
  proxy_view_testing::StandInCore core(kConfig);
  handle::Handle::global().set_mihomo(core.client());
  const ipc_testing::Delivery reply = invoke();
  ASSERT_EQ(reply.kind, ipc_testing::Delivery::Kind::Resolve) << reply.json;
  // rfind with start position 0 can match only at the very beginning, so this is a prefix test:
  // the three fields must open the answer, in this order.
  EXPECT_EQ(reply.json.rfind(R"({"schemaVersion":1,"orderSource":"fallback","providerState":"ready",)", 0), 0u)
      << reply.json;
  EXPECT_NE(reply.json.find(R"("name":"Pick","type":"Selector")"), std::string::npos) << reply.json;
}

TEST_F(ProxyViewCommandTest, AFailingProxiesRouteAnswersOnlyItsDetail) {
  // The third argument scripts a reply by method and path. Here GET /proxies gives status 500 with
  // a JSON body, and that body must come back as text inside the detail, with its quotes escaped
  // once more. The whole reply is compared, so an extra field next to detail would fail the test.
  proxy_view_testing::StandInCore core(
      kConfig, {}, R"([{"method":"GET","path":"/proxies","status":500,"body":"{\"message\":\"busy\"}"}])");
  handle::Handle::global().set_mihomo(core.client());
  for (const char* command : {"get_proxy_view", "get_proxy_view_if_changed"}) {
    EXPECT_EQ(invoke(command), ipc_testing::rejected(R"({"detail":"Failed Response, {\"message\":\"busy\"}"})"))
        << command;
  }
}

TEST_F(ProxyViewCommandTest, AStoppedCoreAnswersTheProxiesRequestsError) {
  // The client is kept in a shared_ptr outside the inner block while the core is destroyed at the
  // block's end. The command therefore runs with a valid client whose core is gone, which is a
  // different case from having no client installed.
  std::shared_ptr<const mihomo::Mihomo> client;
  {
    proxy_view_testing::StandInCore core(kConfig);
    client = core.client();
  }
  handle::Handle::global().set_mihomo(client);
  const ipc_testing::Delivery reply = invoke();
  ASSERT_EQ(reply.kind, ipc_testing::Delivery::Kind::Reject) << reply.json;
  // Only the shape of the rejection is checked, a detail and no code, because the rest of the text
  // comes from the failed request itself.
  EXPECT_EQ(reply.json.rfind(R"({"detail":")", 0), 0u) << reply.json;
  EXPECT_EQ(reply.json.find("code"), std::string::npos) << reply.json;
}

TEST_F(ProxyViewCommandTest, RefusedProvidersGiveAViewWithoutThem) {
  // Unlike a failing /proxies, a failing /providers/proxies does not reject the command. The
  // groups are still answered, and the gap shows in two places: providerState turns from "ready"
  // to "unavailable" and the providers list is empty.
  proxy_view_testing::StandInCore core(
      kConfig, {}, R"([{"method":"GET","path":"/providers/proxies","status":500,"body":"{\"message\":\"no\"}"}])");
  handle::Handle::global().set_mihomo(core.client());
  for (const char* command : {"get_proxy_view", "get_proxy_view_if_changed"}) {
    const ipc_testing::Delivery reply = invoke(command);
    ASSERT_EQ(reply.kind, ipc_testing::Delivery::Kind::Resolve) << reply.json;
    EXPECT_NE(reply.json.find(R"("name":"Pick","type":"Selector")"), std::string::npos) << reply.json;
    EXPECT_NE(reply.json.find(R"("providerState":"unavailable")"), std::string::npos) << reply.json;
    EXPECT_NE(reply.json.find(R"("providers":[])"), std::string::npos) << reply.json;
  }
}

// The fingerprint and the view of a get_proxy_view_if_changed answer.
struct ViewIfChanged {
  std::string fingerprint;
  boost::json::value view;
};

// Boost.JSON's at() throws when a key is missing, so a rejection passed in here, which has no
// fingerprint, ends the test with an exception. A null view is kept as a null value, which is why
// callers that need a view check is_object() or the reply's kind.
ViewIfChanged view_if_changed(const ipc_testing::Delivery& reply) {
  boost::json::object answer = boost::json::parse(reply.json).as_object();
  return {std::string(answer.at("fingerprint").as_string()), answer.at("view")};
}

// The fingerprint is pasted in without escaping, so it must hold no quote or backslash. "ab" gives
// {"known":"ab"}.
std::string known_args(const std::string& fingerprint) { return R"({"known":")" + fingerprint + R"("})"; }

TEST_F(ProxyViewCommandTest, AnUnchangedViewIsAnsweredByItsFingerprintAlone) {
  proxy_view_testing::StandInCore core(kConfig);
  handle::Handle::global().set_mihomo(core.client());
  const ipc_testing::Delivery first = invoke("get_proxy_view_if_changed", R"({"known":null})");
  ASSERT_EQ(first.kind, ipc_testing::Delivery::Kind::Resolve) << first.json;
  const ViewIfChanged held = view_if_changed(first);
  // The parsed values are compared, not the texts, and Boost.JSON objects are equal whatever the
  // order of their keys. The view wrapped with a fingerprint must be the same one get_proxy_view
  // gives on its own.
  EXPECT_EQ(held.view, boost::json::parse(invoke().json));
  EXPECT_EQ(held.fingerprint.size(), 16u) << held.fingerprint;

  const ipc_testing::Delivery again = invoke("get_proxy_view_if_changed", known_args(held.fingerprint).c_str());
  // Comparing the exact text proves that the view key stays in the answer with null as its value,
  // and is not left out.
  EXPECT_EQ(again.json, R"({"fingerprint":")" + held.fingerprint + R"(","view":null})");
  // Another page's fingerprint, or none, brings the whole view.
  for (const char* args : {R"({"known":"0000000000000000"})", "{}"}) {
    const ipc_testing::Delivery other = invoke("get_proxy_view_if_changed", args);
    EXPECT_EQ(view_if_changed(other).fingerprint, held.fingerprint) << args;
    EXPECT_EQ(view_if_changed(other).view, held.view) << args;
  }
}

// One way to alter what the view shows. apply is a coroutine that gets the running core's client
// and reports whether the change took place; name ends up in the test's name and in failure
// messages.
struct CoreChange {
  const char* name;
  std::function<runtime::Task<Status>(const mihomo::Mihomo&)> apply;
};

// GoogleTest finds this overload by the argument's namespace and prints the short name where it
// would otherwise dump the struct's bytes.
void PrintTo(const CoreChange& c, std::ostream* out) { *out << c.name; }

class ChangedViewCommandTest : public ProxyViewCommandTest, public ::testing::WithParamInterface<CoreChange> {};

TEST_P(ChangedViewCommandTest, AViewChangedOnTheCoreComesWithANewFingerprint) {
  proxy_view_testing::StandInCore core(kConfig);
  handle::Handle::global().set_mihomo(core.client());
  // The fingerprint has to be taken before the change is applied, since it is what the later poll
  // claims to hold.
  const ViewIfChanged before = view_if_changed(invoke("get_proxy_view_if_changed", "{}"));
  // block_on returns only once the change has finished, so the next command cannot overtake it. A
  // change that failed ends the test at the assertion below, as equal fingerprints would then
  // prove nothing.
  const Status applied = rt.handle().block_on(GetParam().apply(*core.client()));
  ASSERT_TRUE(applied.ok()) << applied.error().message();

  const ipc_testing::Delivery reply = invoke("get_proxy_view_if_changed", known_args(before.fingerprint).c_str());
  ASSERT_EQ(reply.kind, ipc_testing::Delivery::Kind::Resolve) << reply.json;
  const ViewIfChanged after = view_if_changed(reply);
  EXPECT_NE(after.fingerprint, before.fingerprint);
  EXPECT_EQ(after.fingerprint.size(), 16u) << after.fingerprint;
  ASSERT_TRUE(after.view.is_object()) << reply.json;
  EXPECT_NE(after.view, before.view);
  // A fresh get_proxy_view must match as well, so the answer cannot be an outdated view sent under
  // a new fingerprint.
  EXPECT_EQ(after.view, boost::json::parse(invoke().json));
}

// GLOBAL is not declared in kConfig; the core supplies that group itself. Its selection is part of
// the view, so moving it to "one" has to alter the fingerprint.
runtime::Task<Status> select_one_in_global(const mihomo::Mihomo& client) {
  co_return co_await client.select_node_for_group("GLOBAL", "one");
}

// A delay test adds an entry to the node's history.
runtime::Task<Status> delay_test_one(const mihomo::Mihomo& client) {
  auto delay = co_await client.delay_proxy_by_name("one", "http://127.0.0.1:9/", 2000);
  // Only success or the error is passed on and the measured delay is dropped, because the test
  // looks for the effect in the view and not for a particular figure.
  co_return delay.ok() ? Status() : Status(delay.error());
}

// The core answers as before; the view's group order now comes from the
// runtime configuration.
runtime::Task<Status> runtime_names_the_groups(const mihomo::Mihomo&) {
  auto parsed = yaml::parse(kConfig);
  // A parse error is returned as the Status, so the caller's assertion reports it and parsed is
  // not read without a value.
  if (!parsed.ok()) co_return Status(parsed.error());
  auto layer = co_await Config::runtime();
  // The mapping is moved out of parsed, which is not used afterwards. Nothing is sent to the core
  // in this case, so it shows that the fingerprint covers more than the core's replies.
  layer.edit_draft([&](IRuntime& record) { record.config = std::move(parsed->as_mapping()); });
  co_return Status();
}

// The lambda supplies the last part of each test name, for example
// Changes/ChangedViewCommandTest.AViewChangedOnTheCoreComesWithANewFingerprint/GlobalSelectsOne.
// GoogleTest requires these names to be unique and made of letters, digits and underscores, so a
// new CoreChange needs a name without spaces.
INSTANTIATE_TEST_SUITE_P(Changes, ChangedViewCommandTest,
                         ::testing::Values(CoreChange{"GlobalSelectsOne", &select_one_in_global},
                                           CoreChange{"OneIsDelayTested", &delay_test_one},
                                           CoreChange{"RuntimeNamesTheGroups", &runtime_names_the_groups}),
                         [](const ::testing::TestParamInfo<CoreChange>& info) { return std::string(info.param.name); });

// A known that is null or absent counts as holding nothing and brings the whole view, but a value
// of the wrong type is an error that names the argument, the command and the type found.
TEST_F(ProxyViewCommandTest, AKnownFingerprintThatIsNoTextIsRefused) {
  proxy_view_testing::StandInCore core(kConfig);
  handle::Handle::global().set_mihomo(core.client());
  EXPECT_EQ(
      invoke("get_proxy_view_if_changed", R"({"known":5})"),
      ipc_testing::rejected(
          R"({"detail":"invalid args `known` for command `get_proxy_view_if_changed`: invalid type: integer `5`, expected a string"})"));
}

// Pick leads to Auto and Auto to the node "two", so the chain from Pick has two groups, while
// Other reaches "two" directly. Auto has a single member, which keeps its choice fixed. The groups
// are declared as Pick, Auto, Other, so a view in name order can be told from one in file order.
constexpr const char* kChains = R"(mixed-port: 0
proxies:
- {name: one, type: http, server: 127.0.0.1, port: 1}
- {name: two, type: http, server: 127.0.0.1, port: 2}
proxy-groups:
- {name: Pick, type: select, proxies: [Auto, one]}
- {name: Auto, type: url-test, url: 'http://127.0.0.1:9/', interval: 3600, proxies: [two]}
- {name: Other, type: select, proxies: [two, one]}
)";

// Serves both as a test parameter, holding the expected lists, and as the result of drawn(), so
// the two can be compared field by field. A group answered without members does not appear in
// with_members.
struct CardCase {
  const char* args;
  std::vector<std::string> with_members;  // "group:member,…", GLOBAL first, in the view's (name) order
  std::vector<std::string> records;       // names, in record id order
};

// The groups answered with members, with their members' names, and the
// records' names, of a card answer's view.
CardCase drawn(const char* args, const boost::json::value& card) {
  // This copy is needed because operator[] is used below, which Boost.JSON offers only on a
  // non-const object. It inserts a null for a missing key, so an absent "groups" or "records" then
  // makes as_array() or as_object() throw.
  boost::json::object view = card.as_object();
  CardCase out{args, {}, {}};
  std::vector<boost::json::value> groups(view["groups"].as_array().begin(), view["groups"].as_array().end());
  // The global group sits outside the groups array. Putting it in front gives it the first place
  // in the expected lists; when it is null nothing is inserted.
  if (!view["global"].is_null()) groups.insert(groups.begin(), view["global"]);
  for (const boost::json::value& g : groups) {
    const boost::json::array& members = g.at("members").as_array();
    // Groups off the chain still have a header in the view, but an empty members array. Skipping
    // them leaves only the groups that were drawn with members.
    if (members.empty()) continue;
    std::string line = std::string(g.at("name").as_string()) + ":";
    for (const boost::json::value& m : members) {
      // Comparing addresses finds the first member without a counter, which works because m refers
      // to the array's own element. Members Auto and one of Pick give "Pick:Auto,one".
      if (&m != &members.front()) line += ",";
      line += std::string(m.at("name").as_string());
    }
    out.with_members.push_back(std::move(line));
  }
  // Boost.JSON walks an object in the order its keys were inserted, so after parsing, the names
  // come out in the order in which the reply lists the records.
  for (const auto& record : view["records"].as_object())
    out.records.emplace_back(record.value().at("name").as_string());
  return out;
}

void PrintTo(const CardCase& c, std::ostream* out) { *out << c.args; }

class CurrentNodeViewCommandTest : public ProxyViewCommandTest, public ::testing::WithParamInterface<CardCase> {};

TEST_P(CurrentNodeViewCommandTest, AnswersTheChainsCurrentMembersAndTheOpenLevelsMembers) {
  proxy_view_testing::StandInCore core(kChains);
  handle::Handle::global().set_mihomo(core.client());
  const ipc_testing::Delivery reply = invoke("get_current_node_view", GetParam().args);
  ASSERT_EQ(reply.kind, ipc_testing::Delivery::Kind::Resolve) << reply.json;
  const ViewIfChanged card = view_if_changed(reply);
  EXPECT_EQ(card.fingerprint.size(), 16u) << card.fingerprint;
  const CardCase got = drawn(GetParam().args, card.view);
  EXPECT_EQ(got.with_members, GetParam().with_members) << reply.json;
  // DIRECT is expected among the records in each case, even when no group is drawn, so a record
  // alone does not mean that a group shows that node.
  EXPECT_EQ(got.records, GetParam().records) << reply.json;
  // Every group's header is there whatever the chain.
  for (const char* header : {R"("name":"Pick","type":"Selector","now":"Auto")", R"("name":"Auto","type":"URLTest")",
                             R"("name":"Other","type":"Selector","now":"two")", R"("global":{"name":"GLOBAL")"}) {
    EXPECT_NE(reply.json.find(header), std::string::npos) << header << "\n" << reply.json;
  }
  EXPECT_NE(reply.json.find(R"("standalone":[],"providers":[])"), std::string::npos) << reply.json;
}

// With group Pick the chain is Pick, Auto, two: both groups carry just their current member, and
// name order puts Auto before Pick. Opening Pick gives it all its members, Auto and one, and so
// adds "one" to the records. Opening Auto changes nothing, as its only member is already shown. An
// unknown group, a null one and no group at all each give an empty chain and are not errors.
INSTANTIATE_TEST_SUITE_P(
    Groups, CurrentNodeViewCommandTest,
    ::testing::Values(CardCase{R"({"group":"Pick"})", {"Auto:two", "Pick:Auto"}, {"DIRECT", "two"}},
                      CardCase{
                          R"({"group":"Pick","open":"Pick"})", {"Auto:two", "Pick:Auto,one"}, {"DIRECT", "one", "two"}},
                      CardCase{R"({"group":"Pick","open":"Auto"})", {"Auto:two", "Pick:Auto"}, {"DIRECT", "two"}},
                      // A level off the chain opens nothing.
                      CardCase{R"({"group":"Pick","open":"Other"})", {"Auto:two", "Pick:Auto"}, {"DIRECT", "two"}},
                      CardCase{R"({"group":"Other"})", {"Other:two"}, {"DIRECT", "two"}},
                      CardCase{R"({"group":"Other","open":"Other"})", {"Other:two,one"}, {"DIRECT", "one", "two"}},
                      // The core's GLOBAL picks DIRECT, a node: the chain ends there.
                      CardCase{R"({"group":"GLOBAL"})", {"GLOBAL:DIRECT"}, {"DIRECT"}},
                      CardCase{R"({"group":"Gone","open":"Gone"})", {}, {"DIRECT"}},
                      CardCase{R"({"group":null,"open":null,"known":null})", {}, {"DIRECT"}},
                      CardCase{"{}", {}, {"DIRECT"}}));

// fmt reads {{ and }} as literal braces, so only the three {} inside quotes are filled. The values
// are not escaped and must be plain names.
std::string card_args(const char* group, const char* open, const std::string& known) {
  return fmt::format(R"({{"group":"{}","open":"{}","known":"{}"}})", group, open, known);
}

// A poll naming the card it holds gets nothing while its group, open level
// and the core are unchanged, and the new card once any of them changed.
TEST_F(ProxyViewCommandTest, ACurrentNodeViewIsAnsweredAgainOnlyWhenItChanged) {
  proxy_view_testing::StandInCore core(kChains);
  // The "unchanged" answers below hold only if nothing in the view moves between two polls, so the
  // core must have settled before the first fingerprint is taken.
  ASSERT_TRUE(core.wait_until_still(std::chrono::seconds(20)));
  handle::Handle::global().set_mihomo(core.client());
  const ViewIfChanged held = view_if_changed(invoke("get_current_node_view", R"({"group":"Pick"})"));
  const std::string unchanged = R"({"fingerprint":")" + held.fingerprint + R"(","view":null})";
  EXPECT_EQ(invoke("get_current_node_view", card_args("Pick", "", held.fingerprint).c_str()).json, unchanged);
  // The same poll is repeated on purpose: answering "unchanged" once must not alter what the next
  // poll gets.
  EXPECT_EQ(invoke("get_current_node_view", card_args("Pick", "", held.fingerprint).c_str()).json, unchanged);

  // Another group's or level's card in between: the held one is still told unchanged.
  const ViewIfChanged opened =
      view_if_changed(invoke("get_current_node_view", card_args("Pick", "Pick", held.fingerprint).c_str()));
  // The core is the same as before and only the open level differs, so the fingerprint must depend
  // on what was asked for as well as on the core's state.
  EXPECT_NE(opened.fingerprint, held.fingerprint);
  EXPECT_EQ(drawn("open", opened.view).with_members, (std::vector<std::string>{"Auto:two", "Pick:Auto,one"}));
  EXPECT_EQ(invoke("get_current_node_view", card_args("Pick", "", held.fingerprint).c_str()).json, unchanged);

  // Once Pick selects "one", which is a node, the chain stops there and Auto drops off it. The
  // members shrink from Auto:two and Pick:Auto to Pick:one, and "two" leaves the records.
  const Status selected = rt.handle().block_on(core.client()->select_node_for_group("Pick", "one"));
  ASSERT_TRUE(selected.ok()) << selected.error().message();
  const ipc_testing::Delivery after = invoke("get_current_node_view", card_args("Pick", "", held.fingerprint).c_str());
  const ViewIfChanged changed = view_if_changed(after);
  EXPECT_NE(changed.fingerprint, held.fingerprint);
  ASSERT_TRUE(changed.view.is_object()) << after.json;
  const CardCase got = drawn("after", changed.view);
  EXPECT_EQ(got.with_members, std::vector<std::string>{"Pick:one"}) << after.json;
  EXPECT_EQ(got.records, (std::vector<std::string>{"DIRECT", "one"})) << after.json;
  // From here the new fingerprint is the one that counts as held, and polling with it is quiet
  // again.
  EXPECT_EQ(invoke("get_current_node_view", card_args("Pick", "", changed.fingerprint).c_str()).json,
            R"({"fingerprint":")" + changed.fingerprint + R"(","view":null})");
}

TEST_F(ProxyViewCommandTest, ACurrentNodeViewOfAGroupThatIsNoTextIsRefused) {
  proxy_view_testing::StandInCore core(kChains);
  handle::Handle::global().set_mihomo(core.client());
  // The number is refused as a rejection with a detail, whereas a text naming an unknown group,
  // such as "Gone", gets an empty card.
  const ipc_testing::Delivery reply = invoke("get_current_node_view", R"({"group":5})");
  ASSERT_EQ(reply.kind, ipc_testing::Delivery::Kind::Reject) << reply.json;
  EXPECT_EQ(reply.json.rfind(R"({"detail":")", 0), 0u) << reply.json;
}

}  // namespace
}  // namespace cmd
