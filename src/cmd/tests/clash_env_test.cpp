// copy_clash_env through the dispatcher, the desktop's clipboard read back,
// and the snippet forms.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop_shell.hpp"
#include "platform/environment.hpp"
#include "platform/testing/clipboard_hold.hpp"
#include "cmd/proxy_env.hpp"
#include "cmd/tests/command_fixture.hpp"
#include "config/config.hpp"
#include "core/notify/handle.hpp"
#include "feat/proxy_view/testing/standin_core.hpp"
#include "yaml/reader.hpp"

namespace cmd {
namespace {

using ipc_testing::rejected;
using ipc_testing::resolved;

// Only the bash form sets all_proxy, and it uses the socks5 scheme for it. The cmd form separates
// its two commands with a carriage return and line feed, the others fit on one line.
TEST(ProxyEnvTextTest, EachShellHasItsForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"bash", "export https_proxy=http://h:1 http_proxy=http://h:1 all_proxy=socks5://h:1"},
      {"fish", "set -x http_proxy http://h:1; set -x https_proxy http://h:1"},
      {"nushell", R"(load-env { http_proxy: "http://h:1", https_proxy: "http://h:1" })"},
      {"powershell", R"($env:HTTP_PROXY="http://h:1"; $env:HTTPS_PROXY="http://h:1")"},
      {"cmd", "set http_proxy=http://h:1\r\nset https_proxy=http://h:1"}};
  for (const auto& [shell, text] : cases) EXPECT_EQ(proxy::proxy_env_text(shell, "h", 1).value(), text) << shell;
}

TEST(ProxyEnvTextTest, OnlyNamesAndAddressesAreHosts) {
  // Each pair is an input and the text shown for it. IPv6 addresses gain brackets so that the
  // port's colon stays distinct, and an empty host is accepted as it is.
  const std::pair<const char*, const char*> accepted[] = {
      {"", ""}, {"10.0.0.2", "10.0.0.2"}, {"proxy-1.lan", "proxy-1.lan"}, {"::1", "[::1]"}, {"fe80::1", "[fe80::1]"}};
  for (const auto& [host, shown] : accepted) EXPECT_EQ(proxy::proxy_host_text(host).value(), shown) << host;
  // Most of these hold characters that a shell would act on or split at once the snippet is
  // pasted. "[::1]" is refused too, since the brackets are added by the function and not expected
  // from the caller.
  for (const char* host : {"a;rm -rf ~", "$(id)", "h`x`", "h p", "[::1]", "a\nb"}) {
    auto refused = proxy::proxy_host_text(host);
    ASSERT_FALSE(refused.ok()) << host;
    EXPECT_EQ(refused.error().message(), std::string("Invalid proxy host: ") + host);
  }
}

class CopyClashEnvTest : public cmd_testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    write_file(root / "platform" / "hooks" / "desktop-standin", "");
    // A value inherited from the machine running the tests would override the settings that most
    // of these tests rely on.
    platform::unset_environment_variable("TARNWELL_IP");
    // This is the port the snippets carry when the core does not answer.
    set_template("mixed-port: 7897\n");
    use_stopped_core();
  }

  // A core client whose core has ended.
  void use_stopped_core() {
    std::shared_ptr<const mihomo::Mihomo> client;
    {
      proxy_view_testing::StandInCore core("mixed-port: 0\n");
      // The client is kept while the core is destroyed at the closing brace, so requests through
      // it find no core.
      client = core.client();
    }
    handle::Handle::global().set_mihomo(client);
  }
  void set_template(const char* text) {
    rt->handle().block_on([text]() -> runtime::Task<void> {
      Draft<IClashTemp> layer = co_await Config::clash();
      // The edit touches only the draft, and apply commits it. The text has to be valid YAML with
      // a mapping at the top, as the parse result is used unchecked.
      layer.edit_draft([&](IClashTemp& record) { record.mapping = yaml::parse(text).value().as_mapping(); });
      layer.apply();
    });
  }
  void set_settings(std::optional<std::string> env_type, std::optional<std::string> host) {
    rt->handle().block_on([&]() -> runtime::Task<void> {
      Draft<IKestrin> layer = co_await Config::kestrin();
      // Capturing by reference is fine because block_on finishes before the parameters go out of
      // scope.
      layer.edit_draft([&](IKestrin& record) {
        // An absent argument clears the setting, so each call decides both fields and nothing
        // remains from an earlier call.
        record.env_type = env_type ? std::optional<TriStr>(TriStr(*env_type)) : std::nullopt;
        record.proxy_host = host ? std::optional<TriStr>(TriStr(*host)) : std::nullopt;
      });
      layer.apply();
    });
  }
  // A clipboard without text reads as an empty string.
  static std::string copied() { return platform::clipboard_text().value().value_or(""); }
};

TEST_F(CopyClashEnvTest, TheEnvironmentsHostComesFirst) {
  keep_env("TARNWELL_IP", "10.0.0.2");
  set_settings("fish", "192.168.1.9");
  EXPECT_EQ(invoke("copy_clash_env"), resolved("null"));
  EXPECT_EQ(copied(), "set -x http_proxy http://10.0.0.2:7897; set -x https_proxy http://10.0.0.2:7897");
}

TEST_F(CopyClashEnvTest, SettingsAndDefaultsFillIn) {
  set_settings(std::nullopt, std::nullopt);
  EXPECT_EQ(invoke("copy_clash_env"), resolved("null"));
  EXPECT_EQ(copied(), R"($env:HTTP_PROXY="http://127.0.0.1:7897"; $env:HTTPS_PROXY="http://127.0.0.1:7897")");
  set_settings("bash", "::1");
  EXPECT_EQ(invoke("copy_clash_env"), resolved("null"));
  EXPECT_EQ(copied(),
            "export https_proxy=http://[::1]:7897 http_proxy=http://[::1]:7897 all_proxy=socks5://[::1]:7897");
}

TEST_F(CopyClashEnvTest, AnEmptyEnvironmentHostIsTheHost) {
  set_settings("bash", "::1");
  keep_env("TARNWELL_IP", "");
  EXPECT_EQ(invoke("copy_clash_env"), resolved("null"));
  EXPECT_EQ(copied(), "export https_proxy=http://:7897 http_proxy=http://:7897 all_proxy=socks5://:7897");
}

TEST_F(CopyClashEnvTest, RefusalsLeaveTheClipboardAlone) {
  ASSERT_TRUE(platform::set_clipboard_text("held").ok());
  // Shell names are matched with their case, so "Bash" is refused where "bash" works.
  set_settings("Bash", std::nullopt);
  EXPECT_EQ(invoke("copy_clash_env"), rejected(R"({"detail":"Invalid environment variable format: Bash"})"));
  set_settings("bash", "x;reboot");
  EXPECT_EQ(invoke("copy_clash_env"), rejected(R"({"detail":"Invalid proxy host: x;reboot"})"));
  // Neither refusal reached the clipboard, so the text placed there at the start is still present.
  EXPECT_EQ(copied(), "held");
  // Both settings are valid again, which leaves the held clipboard as the reason for the next
  // failure. The hold lasts until the test ends.
  set_settings("bash", "h");
  auto hold = platform::testing::ClipboardHold::take();
  ASSERT_TRUE(hold.ok()) << hold.error().message();
  EXPECT_EQ(invoke("copy_clash_env"),
            rejected(R"({"detail":"Failed to write proxy environment variables to clipboard"})"));
}

TEST_F(CopyClashEnvTest, TheRunningCoresPortWins) {
  set_settings("fish", "h");
  // The port differs from the template's 7897, so the snippet shows which of the two was used.
  proxy_view_testing::StandInCore core("mixed-port: 47891\n");
  // Replaces the client of the stopped core that SetUp installed.
  handle::Handle::global().set_mihomo(core.client());
  EXPECT_EQ(invoke("copy_clash_env"), resolved("null"));
  EXPECT_EQ(copied(), "set -x http_proxy http://h:47891; set -x https_proxy http://h:47891");
}

}  // namespace
}  // namespace cmd
