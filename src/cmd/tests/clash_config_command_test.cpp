#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <fstream>

#include "cmd/tests/command_fixture.hpp"
#include "config/config.hpp"
#include "core/notify/handle.hpp"
#include "feat/proxy_view/testing/standin_core.hpp"
#include "utils/dirs.hpp"

namespace {

using ::testing::HasSubstr;

class ClashConfigCommandTest : public cmd_testing::CommandTest {
 protected:
  std::string clash_file() const {
    std::ifstream in(dirs::clash_path().value(), std::ios::binary);
    // A missing file has its own marker, so a refused patch that created an empty file would still
    // show as a change.
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("(absent)");
  }
  // GLOBAL's selection as the core reports it.
  std::string global_now(const proxy_view_testing::StandInCore& core) {
    // block_on returns only when the coroutine has ended, so the closure and the captured
    // reference stay valid throughout. Each failure yields a bracketed text that shows up in the
    // failed comparison.
    return rt->handle().block_on([&core]() -> runtime::Task<std::string> {
      auto proxies = co_await core.client()->get_proxies();
      if (!proxies.ok()) co_return "(unreadable)";
      auto global = proxies->proxies.find("GLOBAL");
      if (global == proxies->proxies.end()) co_return "(no GLOBAL)";
      co_return global->second.now.value_or("(none)");
    });
  }
};

TEST_F(ClashConfigCommandTest, CoreConfigurationPatchDuringAnotherUpdateIsRefusedAndWritesNothing) {
  const std::string before = clash_file();
  // The guard is moved out of the coroutine, so the update lock stays held until the test ends. A
  // command that waited for the lock instead of refusing would never get it.
  auto held =
      rt->handle().block_on([]() -> runtime::Task<runtime::MutexGuard> { co_return co_await Config::update_lock(); });
  ipc_testing::Delivery reply = invoke("patch_clash_config", R"({"payload":{"mode":"rule"}})");
  EXPECT_EQ(reply.kind, ipc_testing::Delivery::Kind::Reject);
  EXPECT_EQ(reply.json, R"({"code":"CLASH_CONFIG_UPDATE_FAILED","detail":"configuration update is already running"})");
  EXPECT_EQ(clash_file(), before);
}

TEST_F(ClashConfigCommandTest, RefusedModeSavesNothing) {
  proxy_view_testing::StandInCore core("mode: rule\nproxies: []\nrules: [\"MATCH,DIRECT\"]\n");
  handle::Handle::global().set_mihomo(core.client());
  const std::string before = clash_file();
  ipc_testing::Delivery reply = invoke("patch_clash_mode", R"({"payload":"sideways"})");
  EXPECT_EQ(reply.kind, ipc_testing::Delivery::Kind::Reject);
  boost::json::object failure = boost::json::parse(reply.json).as_object();
  EXPECT_EQ(failure.at("code").as_string(), "CLASH_MODE_UPDATE_FAILED");
  // Only this part of the detail is checked, not the text around it.
  EXPECT_THAT(std::string(failure.at("detail").as_string()), HasSubstr("Failed Response, "));
  EXPECT_FALSE(failure.contains("operation"));
  EXPECT_EQ(clash_file(), before);
}

TEST_F(ClashConfigCommandTest, GlobalModeMovesGlobalOffDirectToAGroupFirst) {
  struct Case {
    const char* hidden;
    const char* moved_to;
  };
  // GLOBAL lists DIRECT, A, B. While group B is visible it is chosen although A comes earlier in
  // the list; when B is hidden the choice falls to A, a single proxy.
  for (const Case& c : {Case{"false", "B"}, Case{"true", "A"}}) {
    SCOPED_TRACE(c.hidden);
    const std::string config =
        std::string(
            "mode: rule\nproxies:\n  - {name: A, type: http, server: 127.0.0.1, port: 1}\n"
            "proxy-groups:\n  - {name: B, type: select, proxies: [A], hidden: ") +
        c.hidden + "}\n  - {name: GLOBAL, type: select, proxies: [DIRECT, A, B]}\nrules: [\"MATCH,DIRECT\"]\n";
    proxy_view_testing::StandInCore core(config);
    handle::Handle::global().set_mihomo(core.client());
    // The move can only be shown if GLOBAL starts on DIRECT, its first entry.
    ASSERT_EQ(global_now(core), "DIRECT");
    ipc_testing::Delivery reply = invoke("patch_clash_mode", R"({"payload":"global"})");
    EXPECT_EQ(reply.kind, ipc_testing::Delivery::Kind::Resolve) << reply.json;
    EXPECT_EQ(global_now(core), c.moved_to);
    auto mode = rt->handle().block_on([]() -> runtime::Task<std::optional<std::string>> {
      // Reads the committed layer, so a mode left only in a draft would not pass.
      co_return IClashTemp::get_mode(*(co_await Config::clash()).committed());
    });
    EXPECT_EQ(mode, std::optional<std::string>("global"));
  }
}

}  // namespace
