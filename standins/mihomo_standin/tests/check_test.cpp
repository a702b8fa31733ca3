// The -t, -v and flag behaviour of the core program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core_process.hpp"

namespace standin_test {
namespace {

using ::testing::HasSubstr;

// Covers syntax that is easy to get wrong: a YAML anchor merged into Auto, a group that lists Auto
// before it is defined, logic rules with nested commas, and a sub-rule set reached by name.
constexpr const char* kGood = R"(# Profile
mixed-port: 7890
tested: &tested {type: url-test, url: "http://127.0.0.1:1/", interval: 300}
proxies:
  - {name: hk, type: ss, server: 127.0.0.1, port: 8388, cipher: aes-128-gcm, password: x}
proxy-groups:
  - {name: Proxy, type: select, proxies: [hk, Auto, DIRECT]}
  - {<<: *tested, name: Auto, proxies: [hk]}
sub-rules:
  inner:
    - MATCH,Proxy
rules:
  - DOMAIN-SUFFIX,example.com,Proxy
  - AND,((DOMAIN,example.org),(NETWORK,UDP)),REJECT
  - SUB-RULE,(NETWORK,tcp),inner
  - GEOIP,CN,DIRECT,no-resolve
  - MATCH,DIRECT
)";

TEST(StandinCheckTest, GoodConfigPrintsSuccessLineAndExitsZero) {
  TempDir home;
  auto config = home.write("check.yaml", kGood);
  // The home directory goes in with -d, apart from -f, which names the file under test.
  Exit exit = run_to_exit(STANDIN_CORE, {"-t", "-d", home.path().string(), "-f", config.string()});
  EXPECT_EQ(exit.code, 0);
  EXPECT_THAT(exit.output, HasSubstr("level=info msg=\"Start initial configuration in progress\""));
  EXPECT_THAT(exit.output, HasSubstr("configuration file " + config.string() + " test is successful\n"));
}

// A path outside every home, and as the log line quotes it.
#ifdef _WIN32
constexpr const char* kOutside = "C:\\outside\\sub.yaml";
// One backslash of the path is two in the log line, and each of those is doubled again in the C++
// literal, hence four here.
constexpr const char* kOutsideShown = "C:\\\\outside\\\\sub.yaml";
#else
// Without backslashes the quoted form equals the path, but the case table needs both names on
// either platform.
constexpr const char* kOutside = "/etc/sub.yaml";
constexpr const char* kOutsideShown = "/etc/sub.yaml";
#endif

// One rejected configuration. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits or underscores.
struct BadCase {
  const char* name;
  std::string text;
  std::string error;  // as the error log line shows it
};

// GoogleTest finds this by argument-dependent lookup and prints the short name instead of the raw
// bytes of the struct.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class StandinCheckRejects : public ::testing::TestWithParam<BadCase> {};

TEST_P(StandinCheckRejects, PrintsErrorThenFailureLineAndExitsOne) {
  TempDir home;
  auto config = home.write("check.yaml", GetParam().text);
  Exit exit = run_to_exit(STANDIN_CORE, {"-t", "-d", home.path().string(), "-f", config.string()});
  EXPECT_EQ(exit.code, 1);
  // The quotes on both sides make this a match of the whole message, not of a part of it.
  EXPECT_THAT(exit.output, HasSubstr("level=error msg=\"" + GetParam().error + "\""));
  EXPECT_THAT(exit.output, HasSubstr("configuration file " + config.string() + " test failed\n"));
}

// In GroupLoop, A lists B and B lists A. TunStackWhileOff shows that the stack name is checked
// even when tun is disabled. The WrongType error holds a line break that the log writes as a
// backslash and an n, so the literal needs two backslashes. Groups, proxies and rules are counted
// from 0 in the messages.
INSTANTIATE_TEST_SUITE_P(
    Configs, StandinCheckRejects,
    ::testing::Values(
        BadCase{"MissingMember", "proxy-groups:\n  - {name: G, type: select, proxies: [nowhere]}\n",
                "proxy group[0]: G: 'nowhere' not found"},
        BadCase{
            "DuplicateProxy",
            "proxies:\n  - {name: a, type: socks5, server: h, port: 1}\n  - {name: a, type: http, server: h, port: 2}\n",
            "proxy a is the duplicate name"},
        BadCase{"UnknownGroupType", "proxy-groups:\n  - {name: G, type: chooser, proxies: [DIRECT]}\n",
                "proxy group[0]: unsupported type: chooser"},
        BadCase{"UnknownProxyType", "proxies:\n  - {name: a, type: carrier-pigeon}\n",
                "proxy 0: unsupport proxy type: carrier-pigeon"},
        BadCase{"RuleTargetMissing", "rules:\n  - MATCH,Nowhere\n",
                "rules[0] [MATCH,Nowhere] error: proxy [Nowhere] not found"},
        BadCase{"GroupLoop",
                "proxy-groups:\n  - {name: A, type: select, proxies: [B]}\n  - {name: B, type: select, proxies: [A]}\n",
                "loop is detected in ProxyGroup, please check following ProxyGroups: [A B]"},
        BadCase{"TunStack", "tun:\n  enable: true\n  stack: lwip\n", "invalid tun stack"},
        BadCase{"TunStackWhileOff", "tun:\n  enable: false\n  stack: lwip\n", "invalid tun stack"},
        BadCase{"ProviderOutsideHome",
                std::string("proxy-providers:\n  sub:\n    type: http\n    url: http://127.0.0.1:1/sub\n    path: ") +
                    kOutside + "\n",
                std::string("parse proxy provider sub error: path is not subpath of home directory: ") + kOutsideShown},
        BadCase{"ReservedProvider", "proxy-providers:\n  default:\n    type: file\n    path: p.yaml\n",
                "parse proxy provider default error: can not defined a provider called `default`"},
        BadCase{"WrongType", "mixed-port: seven\n",
                "yaml: unmarshal errors:\\n  cannot unmarshal !!str `seven` into int"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StandinCheckTest, TunStackNamesAreCaseInsensitive) {
  TempDir home;
  // Upper, lower and mixed case must all pass; the streamed stack name tells which one failed.
  for (const char* stack : {"System", "gvisor", "MIXED", "mips"}) {
    auto config = home.write("check.yaml", std::string("tun:\n  stack: ") + stack + "\n");
    EXPECT_EQ(run_to_exit(STANDIN_CORE, {"-t", "-d", home.path().string(), "-f", config.string()}).code, 0) << stack;
  }
}

TEST(StandinCheckTest, MissingConfigIsCreatedWithTheDefaultPort) {
  TempDir home;
  Exit exit = run_to_exit(STANDIN_CORE, {"-t", "-d", home.path().string()});
  EXPECT_EQ(exit.code, 0);
  std::ifstream created(home.path() / "config.yaml");
  // The extra parentheses keep this from being parsed as a function declaration. The comparison
  // below is exact, so a trailing newline in the created file would fail it.
  std::string text((std::istreambuf_iterator<char>(created)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "mixed-port: 7890");
}

TEST(StandinCheckTest, VersionLinesDifferBetweenBuilds) {
  Exit release = run_to_exit(STANDIN_CORE, {"-v"});
  // A second program, built apart from the first; its version text must start with the alpha
  // prefix instead of a release number.
  Exit alpha = run_to_exit(STANDIN_CORE_ALPHA, {"-v"});
  EXPECT_EQ(release.code, 0);
#ifdef _WIN32
  EXPECT_THAT(release.output, ::testing::StartsWith("Mihomo Meta v1.19.2 windows "));
#else
  EXPECT_THAT(release.output, ::testing::StartsWith("Mihomo Meta v1.19.2 linux "));
#endif
  EXPECT_THAT(alpha.output, ::testing::StartsWith("Mihomo Meta alpha-"));
}

TEST(StandinCheckTest, UnknownFlagExitsTwo) { EXPECT_EQ(run_to_exit(STANDIN_CORE, {"-nonsense"}).code, 2); }

}  // namespace
}  // namespace standin_test

namespace standin_test {
namespace {

TEST(StandinCheckTest, Base64ConfigIsTestedAndNamesTheHomeConfig) {
  TempDir home;
  // "mode: global\n"
  Exit good = run_to_exit(STANDIN_CORE, {"-t", "-d=" + home.path().string(), "-config=bW9kZTogZ2xvYmFsCg=="});
  // The configuration came from the command line, yet the success line names config.yaml in the
  // home directory, which this test does not write.
  EXPECT_EQ(good.code, 0);
  EXPECT_THAT(good.output,
              HasSubstr("configuration file " + (home.path() / "config.yaml").string() + " test is successful"));
  // "rules: [MATCH,X]\n"
  Exit bad = run_to_exit(STANDIN_CORE, {"-t", "-d", home.path().string(), "-config", "cnVsZXM6IFtNQVRDSCxYXQo="});
  EXPECT_EQ(bad.code, 1);
  // Here the failure line carries no file name, unlike the one for a configuration given with -f.
  // The leading newline pins it to the start of a line.
  EXPECT_THAT(bad.output, HasSubstr("\nconfiguration test failed\n"));
}

}  // namespace
}  // namespace standin_test
