/*
 * Tests the build from profile files on disk to the runtime file, then the syncing of the DNS
 * override back into the settings. ChainTest points the data directories at a temporary folder,
 * starts a runtime and collects the notices sent to the event sink. Its helpers write profile
 * files, run a build and block until it ends. DnsSyncTest adds committed settings and a prepared
 * runtime record. The configuration layers and the item cache are shared by the whole process, so
 * tests undo or drain what they depend on, and some depend on running in the order given.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/environment.hpp"
#include "platform/tests/test_support.hpp"
#include "utils/dirs.hpp"
#include "config/config.hpp"
#include "core/notify/handle.hpp"
#include "enhance/discarded_keys_notice.hpp"
#include "enhance/dns_sync.hpp"
#include "enhance/enhance.hpp"
#include "enhance/runtime_generation.hpp"
#include "config/port_fallback.hpp"
#include "runtime/runtime_handle.hpp"
#include "error/testing/result_assertions.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "yaml/reader.hpp"
#include "yaml/writer.hpp"

namespace enhance {
namespace {

namespace fs = std::filesystem;

// One data home for the whole binary: the configuration holder loads once
// per process.
class ChainTest : public ::testing::Test {
 protected:
  // The environment variables must be set before app_home_dir() is asked, since the home folder is
  // derived from them.
  static void SetUpTestSuite() {
    dir_.emplace();
    root_ = dir_->path();
    platform::set_environment_variable("XDG_DATA_HOME", (root_ / "data").string());
    platform::set_environment_variable("XDG_STATE_HOME", (root_ / "state").string());
    platform::set_environment_variable("XDG_RUNTIME_DIR", (root_ / "run").string());
    platform::set_environment_variable("QUENOR_PLATFORM_ROOT", (root_ / "platform").string());
    home_ = dirs::app_home_dir().value();
    fs::create_directories(home_ / "profiles");
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    rt_.emplace(runtime::Runtime::build().value());
    // Only the status of notice events is kept; tests compare it with the status strings they
    // expect.
    handle::Handle::global().set_event_sink([](const handle::KestrinEventPayloads& event) {
      if (const auto* notice = std::get_if<handle::NoticeMessage>(&event)) notices_.push_back(notice->status);
    });
  }
  static void TearDownTestSuite() {
    rt_.reset();
    dir_.reset();
  }
  // Blocks until the task ends, which is why the lambdas passed in may capture a test's locals by
  // reference.
  template <class F>
  static auto run(F make_task) {
    return rt_->handle().block_on(std::move(make_task));
  }

  // Drops the draft that settings() leaves behind, so that a changed setting does not reach the
  // next test.
  void TearDown() override {
    run([]() -> runtime::Task<void> {
      auto layer = Config::kestrin();
      Draft<IKestrin> kestrin = co_await std::move(layer);
      kestrin.discard();
    });
  }

  static Result<fs::path> generate_runtime_file() {
    return run([]() -> runtime::Task<Result<fs::path>> {
      auto task = runtime_gen::generate_file();
      co_return co_await std::move(task);
    });
  }
  static std::string read_runtime_file() {
    std::ifstream in(home_ / "tarnwell.yaml", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static void write(std::string_view name, std::string_view text) {
    std::ofstream(home_ / "profiles" / name, std::ios::binary) << text;
  }

  // Edits the draft only. Builds see it, and TearDown can discard it; commit_settings() is the
  // variant that lasts.
  static void settings(std::function<void(IKestrin&)> change) {
    run([change]() -> runtime::Task<void> {
      auto layer = Config::kestrin();
      Draft<IKestrin> kestrin = co_await std::move(layer);
      kestrin.edit_draft([&](IKestrin& record) { change(record); });
    });
  }

  // `file` is a bare name inside the profiles folder, the place write() puts it.
  static PrfItem item(std::string_view uid, std::string_view type, std::string_view file) {
    PrfItem out;
    out.uid = TriStr(uid);
    out.itype = TriStr(type);
    out.file = TriStr(file);
    return out;
  }

  // A profile "p1" with the five companions m1, s1, r1, x1, g1.
  static IProfiles profiles() {
    PrfItem profile = item("p1", "local", "p1.yaml");
    profile.name = TriStr("My Profile");
    PrfOption option;
    option.merge = TriStr("m1");
    option.script = TriStr("s1");
    option.rules = TriStr("r1");
    option.proxies = TriStr("x1");
    option.groups = TriStr("g1");
    profile.option = option;
    IProfiles list;
    list.current = TriStr("p1");
    list.items = std::vector<PrfItem>{profile,
                                      item("m1", "merge", "m1.yaml"),
                                      item("s1", "script", "s1.js"),
                                      item("r1", "rules", "r1.yaml"),
                                      item("x1", "proxies", "x1.yaml"),
                                      item("g1", "groups", "g1.yaml")};
    return list;
  }

  static Result<EnhanceResult> build(const IProfiles& list) {
    return run([&]() -> runtime::Task<Result<EnhanceResult>> {
      auto task = enhance(list);
      co_return co_await std::move(task);
    });
  }

  // A neutral set: empty merge, default script and empty list edits, so the rules of an untouched
  // build are just "- MATCH,G". The list files name all three keys because one without `delete` is
  // not decoded.
  static void write_default_companions() {
    write(
        "p1.yaml",
        "proxies: [{name: A, type: ss}]\nproxy-groups: [{name: G, type: select, proxies: [A]}]\nrules: ['MATCH,G']\n");
    write("m1.yaml", "{}\n");
    write("s1.js", DEFAULT_SCRIPT);
    for (const char* name : {"r1.yaml", "x1.yaml", "g1.yaml"}) write(name, "prepend: []\nappend: []\ndelete: []\n");
  }

  // The configuration must contain `rules`, as the lookup is dereferenced unchecked.
  static std::string rules_of(const EnhanceResult& result) { return yaml::emit(*result.config.find("rules")).value(); }

  static inline std::optional<platform::testing::TempDir> dir_;
  static inline fs::path root_;
  static inline fs::path home_;
  static inline std::optional<runtime::Runtime> rt_;
  static inline std::vector<std::string> notices_;
};

TEST_F(ChainTest, NoCurrentProfileGivesTemplateAndDefaults) {
  Result<EnhanceResult> result = build(IProfiles{});
  QN_ASSERT_OK(result) << fmt::format("{:#}", result.error());
  EXPECT_EQ(result->config.find("mixed-port")->to_u64(), 7897u);
  EXPECT_EQ(result->config.find("external-controller")->as_str(), "");
  EXPECT_FALSE(result->config.contains("socks-port"));
  EXPECT_EQ(yaml::emit(*result->config.find("rules")).value(), "[]\n");
  // The uids "" and "Script" are those default_inputs() gives to the profile's and the global
  // default script.
  EXPECT_TRUE(result->item_logs.at(TriStr("")).empty());
  EXPECT_TRUE(result->item_logs.at(TriStr("Script")).empty());
  EXPECT_EQ(result->dns_override.profile_uid, "");
}

// Shows the order of the steps. The rules start as [MATCH,G]; the list edit deletes that and adds
// one rule at each end, so the script sees a length of 2. Its own rule then goes on top, making
// three. Logged values appear as JSON, hence the quotes around the profile name, and the warning
// about `mixed-port` follows the script's own lines.
TEST_F(ChainTest, ScriptPrependsRuleAndLogs) {
  write_default_companions();
  write("s1.js",
        "function main(config, profileName) {\n"
        "  console.log(profileName);\n"
        "  console.info({n: config.rules.length});\n"
        "  config.rules.unshift('DOMAIN,script.test,DIRECT');\n"
        "  config['mixed-port'] = 1;\n"
        "  return config;\n"
        "}\n");
  write("r1.yaml", "prepend: ['DOMAIN,first.test,DIRECT']\nappend: ['GEOIP,CN,DIRECT']\ndelete: ['MATCH,G']\n");
  Result<EnhanceResult> result = build(profiles());
  QN_ASSERT_OK(result) << fmt::format("{:#}", result.error());
  EXPECT_EQ(rules_of(*result), "- DOMAIN,script.test,DIRECT\n- DOMAIN,first.test,DIRECT\n- GEOIP,CN,DIRECT\n");
  EXPECT_EQ(result->item_logs.at(TriStr("s1")),
            (config_render::ScriptLog{
                {"log", "\"My Profile\""},
                {"info", "{\n  \"n\": 2\n}"},
                {"warn", "`mixed-port` is managed by Settings; the value written here was discarded"}}));
  EXPECT_EQ(result->config.find("mixed-port")->to_u64(), 7897u);
}

// A failed script must not fail the build: its error becomes an "exception" log entry and the
// rules stay as they were. An array is reported differently from the other values, although it too
// is refused.
TEST_F(ChainTest, ScriptResultsThatAreNoMappingKeepTheConfiguration) {
  write_default_companions();
  struct Case {
    const char* body;
    const char* error;
  };
  for (const Case& c :
       {Case{"return [];", "Script execution failed"}, Case{"return 5;", "main function should return object"},
        Case{"return null;", "main function should return object"},
        Case{"return;", "main function should return object"},
        Case{"return Symbol('s');", "main function should return object"},
        Case{"return 'text';", "main function should return object"}}) {
    // The doubled braces are literal ones for fmt. The bodies all differ in length, so the item
    // cache sees a new size even when two writes fall in the same clock tick.
    write("s1.js", fmt::format("function main(config) {{ {} }}\n", c.body));
    Result<EnhanceResult> result = build(profiles());
    QN_ASSERT_OK(result);
    EXPECT_EQ(result->item_logs.at(TriStr("s1")), (config_render::ScriptLog{{"exception", c.error}})) << c.body;
    EXPECT_EQ(rules_of(*result), "- MATCH,G\n");
  }
}

// Integers within 32 bits stay integers, as 2147483647 does; one step past the range, as
// -2147483649, comes back as a float. 2.0 keeps its fraction, and the infinity from 1 / 0 becomes
// null. The keys return in sorted order.
TEST_F(ChainTest, NumberKindsSurviveAScript) {
  write_default_companions();
  write("p1.yaml", "k: {i: 2147483647, big: 3000000000, f: 2.0, neg: -2147483649}\nrules: []\n");
  write("s1.js", "function main(config) { config.k.div = 1 / 0; return config; }\n");
  Result<EnhanceResult> result = build(profiles());
  QN_ASSERT_OK(result);
  EXPECT_EQ(yaml::emit(*result->config.find("k")).value(),
            "big: 3000000000.0\ndiv: null\nf: 2.0\ni: 2147483647\nneg: -2147483649.0\n");
}

TEST_F(ChainTest, MergeItemOwnedKeysAreDiscardedAndAnnouncedOnce) {
  write_default_companions();
  write("m1.yaml", "mixed-port: 1\nsecret: mine\nsniffer: {enable: true}\n");
  notices_.clear();
  // Earlier tests also discard keys, so whatever is still pending is taken first.
  while (DiscardedKeysNotice::global().take_pending()) {
  }
  QN_ASSERT_OK(build(profiles()));
  Result<EnhanceResult> again = build(profiles());
  QN_ASSERT_OK(again);
  // Warnings do not follow the order of the item file, which names `mixed-port` before `secret`.
  // The pending text below has the same order as the log.
  EXPECT_EQ(again->item_logs.at(TriStr("m1")),
            (config_render::ScriptLog{
                {"warn", "`secret` is managed by Settings; the value written here was discarded"},
                {"warn", "`mixed-port` is managed by Settings; the value written here was discarded"}}));
  EXPECT_TRUE(again->config.contains("sniffer"));
  // Two builds with the same discarded keys lead to one notice. The pending text can be taken
  // once, after which there is none.
  EXPECT_EQ(notices_, std::vector<std::string>{"enhance::discarded_keys"});
  EXPECT_EQ(DiscardedKeysNotice::global().take_pending(), "secret, mixed-port");
  EXPECT_EQ(DiscardedKeysNotice::global().take_pending(), std::nullopt);
  write("m1.yaml", "{}\n");
  QN_ASSERT_OK(build(profiles()));
  // A build that discards nothing adds no notice.
  EXPECT_EQ(notices_.size(), 1u);
}

// Each case sets one key that would open a further entrance to the core. The script's value must
// go, with a warning in the log and the key among the pending ones.
TEST_F(ChainTest, ScriptOpeningAnotherWayIntoTheCoreIsDiscardedAndAnnounced) {
  struct Case {
    const char* body;
    const char* key;
  };
  for (const Case& c :
       {Case{"config['external-controller-unix'] = '/tmp/open.sock';", "external-controller-unix"},
        Case{"config['external-controller-tls'] = '0.0.0.0:9443';", "external-controller-tls"},
        Case{"config['external-controller-pipe'] = '\\\\.\\pipe\\open';", "external-controller-pipe"},
        Case{"config.listeners = [{name: 'in', type: 'mixed', port: 7000, listen: '0.0.0.0'}];", "listeners"}}) {
    write_default_companions();
    write("s1.js", fmt::format("function main(config) {{ {} return config; }}\n", c.body));
    // Emptied for every case, because the check at the end expects exactly this case's key.
    while (DiscardedKeysNotice::global().take_pending()) {
    }
    Result<EnhanceResult> result = build(profiles());
    ASSERT_TRUE(result.ok()) << fmt::format("{:#}", result.error());
    EXPECT_EQ(result->item_logs.at(TriStr("s1")),
              (config_render::ScriptLog{
                  {"warn", fmt::format("`{}` is managed by Settings; the value written here was discarded", c.key)}}))
        << c.body;
    const yaml::YamlValue* kept = result->config.find(c.key);
    // The pipe key is the exception: it remains in the result, but with the client's own value
    // instead of the script's. The other three are absent.
    bool own_pipe = std::string_view(c.key) == "external-controller-pipe";
    EXPECT_EQ(kept != nullptr, own_pipe) << c.body;
    if (own_pipe) {
      EXPECT_EQ(kept->as_str(), IClashTemp::external_controller_pipe());
    }
    EXPECT_EQ(DiscardedKeysNotice::global().take_pending(), c.key) << c.body;
  }
}

// Three ways for an item to be unusable: a merge file whose root is a list, a list edit without
// `delete`, and a missing file. Each is replaced by its default, so 'X' is not appended and the
// build still succeeds.
TEST_F(ChainTest, BrokenOrMissingItemsFallBackToDefaults) {
  write_default_companions();
  write("m1.yaml", "- a list\n");
  write("r1.yaml", "prepend: []\nappend: ['X']\n");
  fs::remove(home_ / "profiles" / "g1.yaml");
  Result<EnhanceResult> result = build(profiles());
  QN_ASSERT_OK(result);
  EXPECT_EQ(rules_of(*result), "- MATCH,G\n");
  // The default merge has an empty uid, so no log is filed under "m1".
  EXPECT_FALSE(result->item_logs.contains(std::string_view("m1")));
}

// The profile brings its own DNS section, which yields a digest. While the settings hold no
// matching confirmation, the override is left out and the profile's section stays as written.
TEST_F(ChainTest, DnsOverrideFollowsTheDecision) {
  write_default_companions();
  write("p1.yaml", "dns: {enable: false, nameserver-policy: {a.test: 1.1.1.1}}\n");
  std::ofstream(home_ / "dns_config.yaml") << "dns: {enable: true, nameserver: [9.9.9.9]}\n";
  settings([](IKestrin& k) { k.enable_dns_settings = true; });
  Result<EnhanceResult> unconfirmed = build(profiles());
  QN_ASSERT_OK(unconfirmed);
  EXPECT_FALSE(unconfirmed->dns_override.apply);
  ASSERT_TRUE(unconfirmed->dns_override.digest);
  EXPECT_EQ(yaml::emit(*unconfirmed->config.find("dns")).value(),
            "enable: false\nnameserver-policy:\n  a.test: 1.1.1.1\n");

  std::string digest = *unconfirmed->dns_override.digest;
  // Storing the digest from the first build as the confirmation for "p1" lets the override apply.
  // The result is a blend: `enable` and `nameserver` come from the DNS file, while
  // `nameserver-policy` remains from the profile.
  settings([&](IKestrin& k) { k.profile_dns_settings[TriStr("p1")] = ProfileDnsSettings{true, TriStr(digest)}; });
  Result<EnhanceResult> confirmed = build(profiles());
  QN_ASSERT_OK(confirmed);
  EXPECT_TRUE(confirmed->dns_override.apply);
  EXPECT_EQ(confirmed->dns_override.confirmation, digest);
  EXPECT_EQ(yaml::emit(*confirmed->config.find("dns")).value(),
            "enable: true\nnameserver-policy:\n  a.test: 1.1.1.1\nnameserver:\n- 9.9.9.9\n");
  // Later tests use the same home folder and must not find this file.
  fs::remove(home_ / "dns_config.yaml");
}

// The decision and the file are separate matters: `apply` is true, yet nothing usable can be read,
// so the profile's `enable: false` stands. It applies without a stored confirmation, unlike the
// section with a nameserver policy in the test above.
TEST_F(ChainTest, ABrokenDnsFileLeavesTheOverrideOutAndStays) {
  struct Case {
    std::string text;
    std::vector<std::string> notices;  // a syntax error also reaches the user as a notice
  };
  const Case cases[] = {
      {"dns: [enable\n", {"config_validate::yaml_syntax_error"}},
      {"- a list\n", {}},
  };
  write_default_companions();
  write("p1.yaml", "dns: {enable: false}\n");
  settings([](IKestrin& k) { k.enable_dns_settings = true; });
  for (const Case& c : cases) {
    std::ofstream(home_ / "dns_config.yaml") << c.text;
    notices_.clear();
    Result<EnhanceResult> result = build(profiles());
    ASSERT_TRUE(result.ok()) << c.text;
    EXPECT_TRUE(result->dns_override.apply) << c.text;
    EXPECT_EQ(yaml::emit(*result->config.find("dns")).value(), "enable: false\n") << c.text;
    EXPECT_EQ(notices_, c.notices) << c.text;
    std::ifstream in(home_ / "dns_config.yaml");
    // The build must leave the user's file exactly as it was, even when it cannot be used.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.text);
  }
  fs::remove(home_ / "dns_config.yaml");
}

TEST_F(ChainTest, ProfileWithoutCompanionsRunsTheGlobalScriptTwice) {
  // Without companion uids the profile's slots look up "Merge" and
  // "Script", the global items; each then runs in both passes.
  write("p2.yaml", "rules: []\n");
  write("global.js", "function main(config) { config.rules.push('R'); return config; }\n");
  IProfiles list;
  list.current = TriStr("p2");
  // The global item is found by its uid "Script", not by its file name. The empty rules gain one R
  // in the profile pass and one in the global pass.
  list.items = std::vector<PrfItem>{item("p2", "local", "p2.yaml"), item("Script", "script", "global.js")};
  Result<EnhanceResult> result = build(list);
  QN_ASSERT_OK(result);
  EXPECT_EQ(rules_of(*result), "- R\n- R\n");
}

// A cached item is reused while time and size both match. [B] is as long as [A] and the old time
// is put back, so the build still gives A.
TEST_F(ChainTest, UnchangedItemFileIsServedFromTheCache) {
  write_default_companions();
  write("r1.yaml", "prepend: [A]\nappend: []\ndelete: []\n");
  QN_ASSERT_OK(build(profiles()));
  fs::path file = home_ / "profiles" / "r1.yaml";
  auto stamp = fs::last_write_time(file);
  write("r1.yaml", "prepend: [B]\nappend: []\ndelete: []\n");
  fs::last_write_time(file, stamp);
  Result<EnhanceResult> cached = build(profiles());
  QN_ASSERT_OK(cached);
  EXPECT_EQ(rules_of(*cached), "- A\n- MATCH,G\n");
  // One character more changes the size, so the file is read again whatever its time says.
  write("r1.yaml", "prepend: [BB]\nappend: []\ndelete: []\n");
  Result<EnhanceResult> reread = build(profiles());
  QN_ASSERT_OK(reread);
  EXPECT_EQ(rules_of(*reread), "- BB\n- MATCH,G\n");
}

// Two separate failures with different messages: a list that lacks the current uid, and a list
// without any items. "{:#}" prints the outer context together with its cause.
TEST_F(ChainTest, CurrentProfileFailures) {
  IProfiles missing = profiles();
  missing.current = TriStr("nope");
  Result<EnhanceResult> result = build(missing);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(fmt::format("{:#}", result.error()),
            "failed to read current profile \"nope\": failed to find the current profile \"uid:nope\"");
  IProfiles no_items;
  no_items.current = TriStr("p1");
  result = build(no_items);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(fmt::format("{:#}", result.error()).starts_with("failed to get current profile \"p1\": "));
}

TEST_F(ChainTest, ProfileFilesOutsideTheProfilesFolderAreRefused) {
  write_default_companions();
  // The content is valid both as a list edit and as a profile, so a refusal can only come from the
  // path.
  std::ofstream(home_ / "outside.yaml") << "prepend: [OUTSIDE]\nappend: []\ndelete: []\nrules: [OUTSIDE]\n";
  IProfiles list = profiles();
  (*list.items)[3].file = TriStr("../outside.yaml");
  // Entry 3 is the rules item "r1". A refused companion is treated like a missing one: its default
  // takes over and the build succeeds.
  Result<EnhanceResult> companion = build(list);
  QN_ASSERT_OK(companion);
  EXPECT_EQ(rules_of(*companion), "- MATCH,G\n");

  (*list.items)[0].file = TriStr("../outside.yaml");
  // Entry 0 is the profile itself, for which there is no default, so the same path now fails the
  // build.
  Result<EnhanceResult> current = build(list);
  ASSERT_FALSE(current.ok());
  EXPECT_EQ(fmt::format("{:#}", current.error()),
            "failed to read current profile \"p1\": profile file must be a single filename");
  fs::remove(home_ / "outside.yaml");
}

TEST_F(ChainTest, RuntimeFileFromTheRuntimeLayer) {
  // Expects a runtime layer without a configuration, so this must run before anything else in the
  // process generates into it.
  Result<fs::path> fresh = generate_runtime_file();
  ASSERT_FALSE(fresh.ok());
  EXPECT_EQ(fmt::format("{}", fresh.error()), "failed to generate runtime config, might need to restart application");
  EXPECT_FALSE(fs::exists(home_ / "tarnwell.yaml"));

  write_default_companions();
  // One tunnel with an unknown proxy, one with a known proxy and one written as a string. Only the
  // first may change, losing its `proxy` key.
  write(
      "p1.yaml",
      "tunnels: [{proxy: gone, network: [tcp]}, {proxy: A}, 'tcp,127.0.0.1:1,a:1,gone']\nproxies: [{name: A}]\nk: 1.5\n");
  port::set_mixed_port_fallback(7900);
  IProfiles list = profiles();
  Status generated = run([&]() -> runtime::Task<Status> {
    auto task = runtime_gen::generate_from_profiles(list);
    co_return co_await std::move(task);
  });
  // Cleared before the assertions, because a failing one leaves the test and would carry the port
  // into later ones.
  port::clear_mixed_port_fallback();
  QN_ASSERT_OK(generated) << fmt::format("{:#}", generated.error());
  ASSERT_EQ(generate_runtime_file().value(), home_ / "tarnwell.yaml");
  std::string first = read_runtime_file();
  // The header comes first and the serialised configuration follows directly after it.
  EXPECT_TRUE(first.starts_with("# Generated by Tarnwell\n\nmode: rule\n")) << first;
  EXPECT_NE(first.find("mixed-port: 7900\n"), std::string::npos);
  EXPECT_NE(first.find("tunnels:\n- network:\n  - tcp\n- proxy: A\n- tcp,127.0.0.1:1,a:1,gone\n"), std::string::npos)
      << first;

  // Another float has the same hash; the file must still follow the content.
  run([]() -> runtime::Task<void> {
    auto layer_task = Config::runtime();
    Draft<IRuntime> layer = co_await std::move(layer_task);
    layer.edit_draft([](IRuntime& record) { record.config->insert("k", 2.5); });
  });
  // The edit made a different record, and comparing the entries tells 1.5 from 2.5 even where the
  // fingerprints agree, so the text is made anew.
  QN_ASSERT_OK(generate_runtime_file());
  std::string second = read_runtime_file();
  EXPECT_NE(second.find("k: 2.5\n"), std::string::npos);
  QN_ASSERT_OK(generate_runtime_file());
  EXPECT_EQ(read_runtime_file(), second);
}

// The runtime file is left alone while it still holds the text this
// process wrote last; a file changed behind the client's back, or a text
// rendered anew, is written again.
TEST_F(ChainTest, RuntimeFileIsWrittenAgainOnlyWhenItNoLongerHoldsTheText) {
  write_default_companions();
  write("p1.yaml", "proxies: [{name: A}]\n");
  IProfiles list = profiles();
  QN_ASSERT_OK(run([&]() -> runtime::Task<Status> {
    auto task = runtime_gen::generate_from_profiles(list);
    co_return co_await std::move(task);
  }));
  QN_ASSERT_OK(generate_runtime_file());
  const std::string text = read_runtime_file();
  const fs::path file = home_ / "tarnwell.yaml";
  const auto written = fs::last_write_time(file);

  // The second call gets the same text object from the cache and the file's stamp is unchanged, so
  // no write happens and the time stays.
  QN_ASSERT_OK(generate_runtime_file());
  EXPECT_EQ(fs::last_write_time(file), written) << "the file still holds the text";

  // The foreign content changes the stamp, so the cached text is written again although it was not
  // rendered anew.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "changed by someone else\n";
  QN_ASSERT_OK(generate_runtime_file());
  EXPECT_EQ(read_runtime_file(), text);
  // Two writes can fall in one tick of the file system's clock: the time is
  // set back so that only a new write can change it.
  const auto restored = fs::last_write_time(file) - std::chrono::hours(1);
  fs::last_write_time(file, restored);

  // Dropping the cached text forces a new rendering. Its characters are the same but it is another
  // object, which WrittenText does not recognise.
  runtime_gen::forget_rendered_text();
  QN_ASSERT_OK(generate_runtime_file());
  EXPECT_EQ(read_runtime_file(), text);
  EXPECT_NE(fs::last_write_time(file), restored) << "a text rendered anew is written";
}

TEST_F(ChainTest, EnsureRuntimeConfigGeneratesOnlyWhenEmpty) {
  // The holder's profile list has no current profile, so generation builds
  // from the template alone.
  bool filled = run([]() -> runtime::Task<bool> {
    auto ensure = runtime_gen::ensure_runtime_config();
    Status status = co_await std::move(ensure);
    auto layer_task = Config::runtime();
    Draft<IRuntime> layer = co_await std::move(layer_task);
    Draft<IRuntime>::Snapshot before = layer.latest();
    auto again = runtime_gen::ensure_runtime_config();
    Status second = co_await std::move(again);
    // `before` is held during the second call, so generating again would have produced another
    // record; finding the same one shows that nothing was generated.
    co_return status.ok() && second.ok() && before->config&& layer.latest() == before;
  });
  EXPECT_TRUE(filled);
}

class DnsSyncTest : public ChainTest {
 protected:
  // Notices, the pending override notice and the settings file may be left over from earlier
  // tests, and the checks below count or look for each of them.
  void SetUp() override {
    notices_.clear();
    dns::take_dns_override_notice();
    fs::remove(home_ / "kestrin.yaml");
  }
  // These settings were applied, so discarding the draft would not undo them; they are reset and
  // committed before the base class cleans up.
  void TearDown() override {
    commit_settings([](IKestrin& k) {
      k.enable_dns_settings.reset();
      k.profile_dns_settings.clear();
    });
    set_runtime_override(std::nullopt);
    ChainTest::TearDown();
  }

  static void commit_settings(std::function<void(IKestrin&)> change) {
    settings(std::move(change));
    run([]() -> runtime::Task<void> {
      auto layer = Config::kestrin();
      Draft<IKestrin> kestrin = co_await std::move(layer);
      kestrin.apply();
    });
  }
  // Puts a decision straight into the runtime record and commits it, so a sync can be tested
  // without a build.
  static void set_runtime_override(std::optional<RuntimeDnsOverride> decided) {
    run([&]() -> runtime::Task<void> {
      auto layer = Config::runtime();
      Draft<IRuntime> records = co_await std::move(layer);
      records.edit_draft([&](IRuntime& record) { record.dns_override = decided; });
      records.apply();
    });
  }
  static Status sync() {
    return run([]() -> runtime::Task<Status> {
      auto task = dns::sync_override_state();
      co_return co_await std::move(task);
    });
  }
  static std::map<TriStr, ProfileDnsSettings> stored() {
    return run([]() -> runtime::Task<std::map<TriStr, ProfileDnsSettings>> {
      auto layer = Config::kestrin();
      Draft<IKestrin> kestrin = co_await std::move(layer);
      co_return kestrin.committed()->profile_dns_settings;
    });
  }
  // Builds can send other notices too; counting only this status keeps them out of the checks.
  static std::vector<std::string> auto_disabled_notices() {
    std::vector<std::string> out;
    for (const std::string& status : notices_)
      if (status == dns::kOverrideAutoDisabledStatus) out.push_back(status);
    return out;
  }
};

TEST_F(DnsSyncTest, GeneratedRecordWithUnconfirmedProfileDnsSwitchesOverrideOff) {
  write_default_companions();
  write("p1.yaml", "dns: {nameserver-policy: {a.test: 1.1.1.1}}\nrules: []\n");
  commit_settings([](IKestrin& k) { k.enable_dns_settings = true; });
  QN_ASSERT_OK(run([]() -> runtime::Task<Status> {
    // Static because generation works on a reference to the list, which has to outlive the task.
    static const IProfiles list = profiles();
    auto task = runtime_gen::generate_from_profiles(list);
    Status generated = co_await std::move(task);
    auto layer = Config::runtime();
    Draft<IRuntime> records = co_await std::move(layer);
    records.apply();
    co_return generated;
  }));

  QN_ASSERT_OK(sync());
  // The profile's DNS section has a digest that nobody confirmed, so the entry is stored as off
  // and without a confirmation.
  EXPECT_EQ(stored(), (std::map<TriStr, ProfileDnsSettings>{{TriStr("p1"), ProfileDnsSettings{false, std::nullopt}}}));
  EXPECT_EQ(auto_disabled_notices().size(), 1u);
  EXPECT_TRUE(fs::exists(home_ / "kestrin.yaml"));
  // Taking the notice also clears it, so the second call finds none.
  EXPECT_TRUE(dns::take_dns_override_notice());
  EXPECT_FALSE(dns::take_dns_override_notice());
}

// The decision saw confirmation X while the digest is now Y. X is still what the settings hold, so
// the entry is switched off and its confirmation removed.
TEST_F(DnsSyncTest, StaleConfirmationIsDroppedOnceAndAnnounced) {
  commit_settings([](IKestrin& k) { k.profile_dns_settings[TriStr("p1")] = ProfileDnsSettings{true, TriStr("X")}; });
  set_runtime_override(RuntimeDnsOverride{"Y", "X", "p1", false, true});
  QN_ASSERT_OK(sync());
  EXPECT_EQ(stored(), (std::map<TriStr, ProfileDnsSettings>{{TriStr("p1"), ProfileDnsSettings{false, std::nullopt}}}));
  EXPECT_EQ(auto_disabled_notices().size(), 1u);
  EXPECT_TRUE(fs::exists(home_ / "kestrin.yaml"));

  // With the file deleted, a second sync shows by its absence that nothing is saved when no entry
  // changes. The notice count stays at one as well.
  fs::remove(home_ / "kestrin.yaml");
  QN_ASSERT_OK(sync());
  EXPECT_EQ(auto_disabled_notices().size(), 1u);
  EXPECT_FALSE(fs::exists(home_ / "kestrin.yaml"));
}

// Covers a runtime record without a decision and a decision with an empty profile uid. Neither may
// create an entry, save the settings or leave a notice.
TEST_F(DnsSyncTest, NothingToSyncSavesNothing) {
  set_runtime_override(std::nullopt);
  QN_ASSERT_OK(sync());
  set_runtime_override(RuntimeDnsOverride{std::nullopt, std::nullopt, "", false, true});
  QN_ASSERT_OK(sync());
  EXPECT_TRUE(stored().empty());
  EXPECT_FALSE(fs::exists(home_ / "kestrin.yaml"));
  EXPECT_FALSE(dns::take_dns_override_notice());
}

// The task works on its own after the request, so the test polls the committed settings up to 200
// times with 5 ms between, about a second in all.
TEST_F(DnsSyncTest, TaskSyncsOnRequest) {
  commit_settings([](IKestrin& k) { k.enable_dns_settings = true; });
  set_runtime_override(RuntimeDnsOverride{std::nullopt, std::nullopt, "p1", true, true});
  bool synced = run([]() -> runtime::Task<bool> {
    auto signal = std::make_shared<task::TriggerSignal>();
    auto running = runtime::spawn_owned(dns::make_dns_sync_task(signal).run());
    signal->request();
    for (int i = 0; i < 200; ++i) {
      auto layer = Config::kestrin();
      Draft<IKestrin> kestrin = co_await std::move(layer);
      if (!kestrin.committed()->profile_dns_settings.empty()) co_return true;
      co_await runtime::sleep(std::chrono::milliseconds(5));
    }
    co_return false;
  });
  ASSERT_TRUE(synced);
  EXPECT_EQ(stored(), (std::map<TriStr, ProfileDnsSettings>{{TriStr("p1"), ProfileDnsSettings{true, std::nullopt}}}));
  // Switching the override on is no cause for a notice; only an automatic switch-off is.
  EXPECT_FALSE(dns::take_dns_override_notice());
}

TEST(DnsOverrideEntryTest, UpdateRule) {
  using Entries = std::map<TriStr, ProfileDnsSettings>;
  struct Case {
    const char* name;
    // The values are, in order: digest, confirmation seen by the build, profile uid, whether it
    // applies, and whether the override is enabled.
    RuntimeDnsOverride decided;
    Entries before;
    bool changed;
    Entries after;
  };
  const Entries confirmed_x{{TriStr("p1"), ProfileDnsSettings{true, TriStr("X")}}};
  const Entries on{{TriStr("p1"), ProfileDnsSettings{true, std::nullopt}}};
  const Entries off{{TriStr("p1"), ProfileDnsSettings{false, std::nullopt}}};
  const std::vector<Case> cases = {
      {"defaults written down", {std::nullopt, std::nullopt, "p1", true, true}, {}, true, on},
      {"unconfirmed digest switches off", {"Y", std::nullopt, "p1", false, true}, {}, true, off},
      {"settings changed since the build", {"X", "X", "p1", true, true}, {}, false, {}},
      {"empty uid", {std::nullopt, std::nullopt, "", true, true}, {}, false, {}},
      {"entry already agrees", {std::nullopt, std::nullopt, "p1", true, true}, on, false, on},
      {"matching confirmation kept", {"X", "X", "p1", true, true}, confirmed_x, false, confirmed_x},
      {"stale confirmation dropped", {"Y", "X", "p1", false, true}, confirmed_x, true, off},
  };
  for (const Case& c : cases) {
    IKestrin settings;
    settings.enable_dns_settings = true;
    settings.profile_dns_settings = c.before;
    // The return value tells whether the entry changed; the cases where nothing changes must also
    // leave the map as it was.
    EXPECT_EQ(dns::update_override_entry(c.decided, settings), c.changed) << c.name;
    EXPECT_EQ(settings.profile_dns_settings, c.after) << c.name;
  }
}

// "direct" is removed because names are case-sensitive, G is known from the groups, and the proxy
// with an empty name adds nothing to the known names.
TEST(PruneTunnelProxiesTest, UnknownNamesLoseTheirProxyKey) {
  auto pruned = [](const char* text) {
    yaml::Mapping config = std::move(yaml::parse(text)->as_mapping());
    config::prune_tunnel_proxies(config);
    return yaml::emit(yaml::YamlValue(std::move(config))).value();
  };
  EXPECT_EQ(
      pruned(
          "{tunnels: [{proxy: direct, a: 1}, {proxy: DIRECT}, {proxy: G}], proxy-groups: [{name: G}], proxies: [{name: ''}]}"),
      "tunnels:\n- a: 1\n- proxy: DIRECT\n- proxy: G\nproxy-groups:\n- name: G\nproxies:\n- name: ''\n");
  // With only a built-in name and a string tunnel there is nothing to look up, and the
  // configuration passes through unchanged.
  EXPECT_EQ(pruned("{tunnels: [{proxy: REJECT}, 'x,y']}"), "tunnels:\n- proxy: REJECT\n- x,y\n");
}

// The third argument is the setting: when it is off, nothing applies. When it is on, the override
// applies if there is no digest or if the confirmation equals it, so "d1" against "d0" is refused.
TEST(DnsOverrideDecisionTest, AppliesWithoutDigestOrWithMatchingConfirmation) {
  EXPECT_FALSE(DnsOverrideDecision::make("u", std::nullopt, false, std::nullopt).apply);
  EXPECT_TRUE(DnsOverrideDecision::make("u", std::nullopt, true, std::nullopt).apply);
  EXPECT_FALSE(DnsOverrideDecision::make("u", "d1", true, std::nullopt).apply);
  EXPECT_FALSE(DnsOverrideDecision::make("u", "d1", true, "d0").apply);
  EXPECT_TRUE(DnsOverrideDecision::make("u", "d1", true, "d1").apply);
}

}  // namespace
}  // namespace enhance
