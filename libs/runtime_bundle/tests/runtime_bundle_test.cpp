#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "error/testing/result_assertions.hpp"
#include "logging/testing/app_log.hpp"
#include "runtime/runtime.hpp"
#include "runtime_bundle/runtime_bundle.hpp"
#include "yaml/reader.hpp"
#include "yaml/writer.hpp"

namespace runtime_bundle {
namespace {

namespace fs = std::filesystem;

std::string error_text(const Error& error) { return fmt::format("{}", error); }

RuntimeBundleErrorKind kind_of(const Error& error) { return error.find<RuntimeBundleError>()->kind; }

TEST(RelativeDestinationTest, PlainNamesOnly) {
  EXPECT_EQ(*RuntimeBundle::relative_destination("./proxy_providers\\sub.yaml"), "proxy_providers/sub.yaml");
  EXPECT_EQ(*RuntimeBundle::relative_destination("a//b/./c"), "a/b/c");
  for (const char* path : {"", ".", "./."}) {
    auto result = RuntimeBundle::relative_destination(path);
    ASSERT_FALSE(result.ok()) << path;
    EXPECT_EQ(error_text(result.error()), "local runtime provider destination is empty");
  }
  for (const char* path : {"/etc/x", "\\x", "a/../b", "C:name", "C:\\x"}) {
    auto result = RuntimeBundle::relative_destination(path);
    ASSERT_FALSE(result.ok()) << path;
    EXPECT_EQ(kind_of(result.error()), RuntimeBundleErrorKind::LocalDestinationOutsideRuntime) << path;
  }
}

TEST(UniqueAssetNameTest, DigestKeepsDirectoryAndExtensionAndCountsUp) {
  Claimed claimed;
  std::string first = RuntimeBundle::unique_asset_name("proxy_providers/sub.yaml", "https://a", claimed);
  EXPECT_TRUE(first.starts_with("proxy_providers/tnw-"));
  EXPECT_TRUE(first.ends_with(".yaml"));
  EXPECT_EQ(first.size(), std::string("proxy_providers/tnw-.yaml").size() + 64);
  std::string second = RuntimeBundle::unique_asset_name("proxy_providers/sub.yaml", "https://a", claimed);
  EXPECT_EQ(second, first.substr(0, first.size() - 5) + "-1.yaml");
  EXPECT_EQ(RuntimeBundle::unique_asset_name("ssh-private-key", "/k", claimed).find('.'), std::string::npos);
  EXPECT_TRUE(RuntimeBundle::unique_asset_name("a/b.", "x", claimed).ends_with("."));
  EXPECT_EQ(RuntimeBundle::unique_asset_name(".hidden", "x", claimed).find('.'), std::string::npos);
}

class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = fs::temp_directory_path() / ("quenor-bundle-" + std::to_string(std::random_device{}()));
    ASSERT_TRUE(fs::create_directory(base)) << base;
    root = base / "home";
    fs::create_directories(root / "providers");
    fs::create_directories(base / "outside");
  }
  void TearDown() override { fs::remove_all(base); }

  void write(const fs::path& path, std::string_view text = "x") { std::ofstream(path) << text; }
  yaml::YamlValue config(std::string_view text) { return yaml::parse(text).value(); }
  std::string canonical(const fs::path& p) { return fs::canonical(p).string(); }

  fs::path base;
  fs::path root;
};

TEST_F(BundleTest, LocalAndRemoteProvidersGeodataAndKeys) {
  write(root / "providers" / "local.yaml");
  write(root / "Country.mmdb");
  write(root / "geosite.dat");
  write(root / "id_ed25519");
  auto built = RuntimeBundle::build(config(R"(
proxy-providers:
  local: {type: file, path: ./providers/local.yaml}
  missing: {type: file, path: providers/none.yaml}
  remote: {type: http, url: 'https://a.test/sub', path: ./proxy_providers/sub.yaml}
  twin: {type: http, url: 'https://a.test/sub', path: proxy_providers/sub.yaml}
rule-providers:
  rules: {type: http, url: 'https://r.test', path: rules/r.yaml}
proxies:
  - {name: s1, type: ssh, private-key: id_ed25519}
  - {name: s2, type: ssh, private-key: "-----BEGIN OPENSSH PRIVATE KEY-----"}
  - {name: s3, type: ssh, private-key: gone}
)"),
                                    root);
  QN_ASSERT_OK(built) << error_text(built.error());
  ASSERT_EQ(built->assets.size(), 4u);
  EXPECT_EQ(built->assets[0], (BundleAsset{canonical(root / "providers/local.yaml"), "providers/local.yaml"}));
  EXPECT_EQ(built->assets[1].source, canonical(root / "id_ed25519"));
  EXPECT_TRUE(built->assets[1].destination.starts_with("tnw-"));
  EXPECT_EQ(built->assets[2], (BundleAsset{canonical(root / "Country.mmdb"), "Country.mmdb"}));
  EXPECT_EQ(built->assets[3], (BundleAsset{canonical(root / "geosite.dat"), "geosite.dat"}));
  EXPECT_EQ(built->remote_providers,
            (std::vector<RemoteSource>{{"remote", "https://a.test/sub", "proxy-providers", "proxy_providers/sub.yaml"},
                                       {"rules", "https://r.test", "rule-providers", "rules/r.yaml"}}));
  const yaml::YamlValue& out = built->config;
  EXPECT_EQ(out.get("proxy-providers")->get("twin")->get("path")->as_str(), "proxy_providers/sub.yaml");
  EXPECT_EQ(out.get("proxy-providers")->get("missing")->get("path")->as_str(), "providers/none.yaml");
  EXPECT_EQ(out.get("proxies")->as_sequence()[0].get("private-key")->as_str(), built->assets[1].destination);
  EXPECT_EQ(out.get("proxies")->as_sequence()[2].get("private-key")->as_str(), "gone");
}

// Only a path put in for the service's runtime folder counts as a rewrite;
// bundled geodata and entries left to the core do not.
TEST_F(BundleTest, ARewriteIsReportedOnlyWhenAPathWasPutIn) {
  write(root / "providers" / "local.yaml");
  write(root / "Country.mmdb");
  write(root / "id_ed25519");
  struct Case {
    std::string yaml;
    bool rewritten;
  };
  const std::vector<Case> cases{
      {"{mode: rule, rules: ['MATCH,DIRECT']}", false},
      {"{proxy-providers: {gone: {type: file, path: providers/none.yaml}}}", false},
      {"{proxies: [{name: s, type: ssh, private-key: gone}]}", false},
      {"{proxy-providers: {local: {type: file, path: ./providers/local.yaml}}}", true},
      {"{rule-providers: {r: {type: http, url: 'https://r.test', path: rules/r.yaml}}}", true},
      {"{proxies: [{name: s, type: ssh, private-key: id_ed25519}]}", true},
  };
  for (const Case& c : cases) {
    auto built = RuntimeBundle::build(config(c.yaml), root);
    QN_ASSERT_OK(built) << c.yaml;
    EXPECT_EQ(built->rewritten, c.rewritten) << c.yaml;
  }
}

TEST_F(BundleTest, SharedKeyFilesAndClaimedGeodataNames) {
  write(root / "key");
  write(root / "geoip.dat");
  auto built = RuntimeBundle::build(config(R"(
proxy-providers: {geo: {type: file, path: geoip.dat}}
proxies:
  - {name: a, type: ssh, private-key: key}
  - {name: b, type: ssh, private-key: ./key}
)"),
                                    root);
  QN_ASSERT_OK(built);
  ASSERT_EQ(built->assets.size(), 3u);
  EXPECT_EQ(built->assets[0].destination, "geoip.dat");
  EXPECT_EQ(built->assets[2].destination, built->assets[1].destination + "-1");
  EXPECT_EQ(built->assets[1].source, built->assets[2].source);
}

TEST_F(BundleTest, SkippedEntriesAreWarnedAbout) {
  logging::testing::AppLog app_log;
  yaml::YamlValue value = config(
      "{proxy-providers: {gone: {type: file, path: none.yaml}, nourl: {type: http, path: n.yaml}, a: {type: http, url: u1, path: s.yaml}, b: {type: http, url: u2, path: s.yaml}},"
      " proxies: [{name: s1, type: ssh, private-key: missing-key}]}");
  QN_ASSERT_OK(RuntimeBundle::separate_shared_caches(value.as_mapping(), root));
  QN_ASSERT_OK(RuntimeBundle::build(value, root));
  std::vector<std::string> lines = app_log.lines();
  std::string a(value.get("proxy-providers")->get("a")->get("path")->as_str());
  std::string b(value.get("proxy-providers")->get("b")->get("path")->as_str());
  EXPECT_EQ(
      lines,
      (std::vector<std::string>{
          "WARN [Config] provider proxy-providers/String(\"a\") shared cache \"s.yaml\" with another source; using \"" +
              a + "\"",
          "WARN [Config] provider proxy-providers/String(\"b\") shared cache \"s.yaml\" with another source; using \"" +
              b + "\"",
          "WARN [Config] local provider String(\"gone\") is unavailable at \"none.yaml\"; leaving its path to the core",
          "WARN [Config] remote provider String(\"nourl\") declares no url; leaving its path to the core",
          "WARN [Config] ssh proxy \"s1\" private key is unavailable below the config root; leaving it to the core"}));
}

TEST_F(BundleTest, LinksOutOfTheRootAreRefused) {
  write(base / "outside" / "Country.mmdb");
  write(base / "outside" / "secret.yaml");
  std::error_code no_links;
  fs::create_symlink(base / "outside" / "Country.mmdb", root / "Country.mmdb", no_links);
  if (no_links) GTEST_SKIP() << "this system makes no symbolic links (Wine has none): " << no_links.message();
  fs::create_symlink(base / "outside" / "secret.yaml", root / "providers" / "link.yaml");
  auto built = RuntimeBundle::build(config("{proxy-providers: {p: {type: file, path: providers/link.yaml}}}"), root);
  QN_ASSERT_OK(built);
  EXPECT_TRUE(built->assets.empty());
  EXPECT_EQ(built->config.get("proxy-providers")->get("p")->get("path")->as_str(), "providers/link.yaml");
}

TEST_F(BundleTest, ConflictsAndTraversalFail) {
  struct Case {
    const char* yaml;
    RuntimeBundleErrorKind kind;
    std::string message;
  };
  write(root / "providers" / "both.yaml");
  const Case cases[] = {
      {"{proxy-providers: {a: {type: http, url: u1, path: p.yaml}, b: {type: http, url: u2, path: p.yaml}}}",
       RuntimeBundleErrorKind::DifferentSources,
       "runtime provider destination \"p.yaml\" is declared for two different sources"},
      {"{proxy-providers: {a: {type: file, path: providers/both.yaml}}, rule-providers: {b: {type: http, url: u, path: providers/both.yaml}}}",
       RuntimeBundleErrorKind::DuplicateDestination,
       "runtime provider destination \"providers/both.yaml\" is claimed more than once"},
      {"{proxy-providers: {a: {type: http, url: u, path: providers/../p.yaml}}}",
       RuntimeBundleErrorKind::DestinationOutsideRuntime, "runtime provider destination traverses outside the runtime"},
      {"{proxy-providers: {a: {type: http, url: u, path: .}}}", RuntimeBundleErrorKind::EmptyDestination,
       "local runtime provider destination is empty"},
  };
  for (const Case& c : cases) {
    auto built = RuntimeBundle::build(config(c.yaml), root);
    ASSERT_FALSE(built.ok()) << c.yaml;
    EXPECT_EQ(kind_of(built.error()), c.kind) << c.yaml;
    EXPECT_EQ(error_text(built.error()), c.message);
  }
  auto outside =
      RuntimeBundle::build(config(fmt::format("{{proxy-providers: {{a: {{type: http, url: u, path: '{}'}}}}}}",
                                              (base / "outside/new/p.yaml").string())),
                           root);
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(kind_of(outside.error()), RuntimeBundleErrorKind::ProviderOutsideRoot);
  auto below = RuntimeBundle::build(config(fmt::format("{{proxy-providers: {{a: {{type: http, url: u, path: '{}'}}}}}}",
                                                       (root / "new/dir/p.yaml").string())),
                                    root);
  QN_ASSERT_OK(below);
  EXPECT_EQ(below->remote_providers.at(0).destination, "new/dir/p.yaml");
}

TEST_F(BundleTest, SharedCachesAreSeparatedPerSource) {
  yaml::YamlValue value = config(
      "{proxy-providers: {a: {type: http, url: u2, path: ./sub/p.yaml}, b: {type: http, url: u1, path: sub/p.yaml},"
      " c: {type: http, url: u1, path: sub/p.yaml}, d: {type: http, url: u3, path: same.yaml}, e: {type: http, url: u3, path: same.yaml}}}");
  QN_ASSERT_OK(RuntimeBundle::separate_shared_caches(value.as_mapping(), root));
  const yaml::YamlValue& providers = *value.get("proxy-providers");
  std::string a(providers.get("a")->get("path")->as_str());
  std::string b(providers.get("b")->get("path")->as_str());
  EXPECT_TRUE(a.starts_with("sub/tnw-") && a.ends_with(".yaml"));
  EXPECT_TRUE(b.starts_with("sub/tnw-"));
  EXPECT_NE(a, b);
  EXPECT_EQ(providers.get("c")->get("path")->as_str(), b);
  EXPECT_EQ(providers.get("d")->get("path")->as_str(), "same.yaml");
  QN_EXPECT_OK(RuntimeBundle::build(value, root));

  yaml::YamlValue untouched = value;
  EXPECT_FALSE(RuntimeBundle::separate_shared_caches(untouched.as_mapping(), base / "missing").ok());
  EXPECT_TRUE(yaml::identical(untouched, value));
}

TEST_F(BundleTest, LoadReadsParsesAndBuilds) {
  auto rt = runtime::Runtime::build().value();
  write(root / "tarnwell.yaml", "proxy-providers: {p: {type: http, url: u, path: p.yaml}}\n");
  write(root / "bad.yaml", "a: [\n");
  write(root / "latin1.yaml", "a: \xe9\n");
  auto ok = rt.handle().block_on([&] { return RuntimeBundle::load(root / "tarnwell.yaml"); });
  QN_ASSERT_OK(ok);
  EXPECT_EQ(ok->remote_providers.size(), 1u);
  auto bad = rt.handle().block_on([&] { return RuntimeBundle::load(root / "bad.yaml"); });
  EXPECT_EQ(kind_of(bad.error()), RuntimeBundleErrorKind::ParseConfig);
  auto latin1 = rt.handle().block_on([&] { return RuntimeBundle::load(root / "latin1.yaml"); });
  EXPECT_EQ(kind_of(latin1.error()), RuntimeBundleErrorKind::ReadConfig);
  EXPECT_TRUE(error_text(latin1.error()).starts_with("failed to read runtime config \""));
}

}  // namespace
}  // namespace runtime_bundle
