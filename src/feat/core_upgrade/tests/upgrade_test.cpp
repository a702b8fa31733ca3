// The core upgrade against a release site on loopback, with the stand-in
// core as the running sidecar.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "asio/testing/free_port.hpp"
#include "config/port_fallback.hpp"
#include "core/manager/lifecycle/tests/lifecycle_fixture.hpp"
#include "core/runstate/run_state.hpp"
#include "feat/core_upgrade/core_files.hpp"
#include "feat/core_upgrade/release.hpp"
#include "feat/core_upgrade/testing/release_site.hpp"
#include "feat/core_upgrade/upgrade.hpp"
#include "platform/install_tree.hpp"
#include "platform/move_file.hpp"
#include "platform/system_error.hpp"
#include "platform/testing/scoped_environment.hpp"
#include "runtime/join_all.hpp"
#include "utils/network/testing/system_proxy.hpp"

namespace core_upgrade {
namespace {

using core_upgrade_testing::odd_core;
using core_upgrade_testing::ReleaseSite;
using core_upgrade_testing::standin_core;
using platform::testing::ScopedEnvironment;

// A loopback port nothing listens on (yet).
using asio_testing::free_port;

// The upgrade compares versions for equality only, so these two merely have to differ for an
// unforced run to go past that check.
constexpr const char* kInstalled = "v1.19.0";
constexpr const char* kLatest = "v1.19.2";

class UpgradeTest : public manager_testing::LifecycleTest {
 protected:
  void SetUp() override {
    LifecycleTest::SetUp();
    // No service is installed on these machines.
    runstate::RunState::global().set_service_health(runstate::ServiceHealthKind::not_installed());
    // The Localhost route leads through the running core's own mixed port.
    const std::uint16_t mixed = free_port();
    // The same port goes into the settings here and into the runtime configuration below. If the
    // two differed, the Localhost route would knock on a port the core does not serve.
    run([mixed]() -> runtime::Task<void> {
      Draft<IKestrin> layer = co_await Config::kestrin();
      layer.edit_draft([mixed](IKestrin& record) {
        record.clash_core.reset();
        record.kestrin_mixed_port = mixed;
      });
      layer.apply();
    });
    managed = use_core_program(standin_core(kInstalled));
    site.emplace(root / "platform");
    make_manager();
    // The upgrade restarts the core through CoreManager::global(), so this fixture's manager has
    // to be registered there or the restart would not reach the core under test.
    manager::CoreManager::global().set_lifecycle(manager);
    manager::CoreManager::global().set_mihomo(manager->mihomo());
    set_runtime(fmt::format("{}mixed-port: {}\n", manager_testing::kRuntimeConfig, mixed));
    QN_ASSERT_OK(start());
  }
  void TearDown() override {
    LifecycleTest::TearDown();
    site.reset();
  }

  Result<bool> upgrade(bool force) {
    return run([force]() -> runtime::Task<Result<bool>> { co_return co_await upgrade_core(force); });
  }
  std::string managed_version() {
    auto version =
        run([this]() -> runtime::Task<Result<std::string>> { co_return co_await probe_core_version(managed); });
    return version.ok() ? *version : version.error().chain();
  }
  // Directory iteration has no fixed order. The tests compare against a list of one name, so the
  // order does not matter to them.
  std::vector<std::string> core_folder() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(managed.parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  // Goes by the ending of the request target, so reading version.txt does not count as fetching an
  // archive.
  bool archive_fetched() const {
    for (const std::string& target : site->targets()) {
      if (target.ends_with(".zip")) return true;
    }
    return false;
  }

  std::filesystem::path managed;
  std::optional<ReleaseSite> site;
};

TEST_F(UpgradeTest, TheSameVersionFetchesNothingUnlessForced) {
  site->publish(kInstalled, standin_core(kInstalled));
  auto upgraded = upgrade(false);
  QN_ASSERT_OK(upgraded);
  EXPECT_FALSE(*upgraded);
  // The whole list is compared: one read of the version file, and no request for a digest or an
  // archive.
  EXPECT_EQ(site->targets(), std::vector<std::string>{"/releases/latest/download/version.txt"});
  // The same version again, now with force: the equality check is passed over and the core is
  // replaced by its equal, which counts as an upgrade.
  upgraded = upgrade(true);
  QN_ASSERT_OK(upgraded);
  EXPECT_TRUE(*upgraded);
  EXPECT_TRUE(archive_fetched());
}

// Force is needed because the published version equals the installed one; without it the run would
// end with false before touching the archive. Unpacking fails before the swap, so there is nothing
// to roll back.
TEST_F(UpgradeTest, AForcedUpgradeWithAnEmptyArchiveLeavesTheCore) {
  site->publish_archive(kInstalled, core_upgrade_testing::core_archive(std::nullopt));
  auto upgraded = upgrade(true);
  ASSERT_FALSE(upgraded.ok());
  EXPECT_EQ(upgraded.error().chain(), "failed to unpack the core package for v1.19.0: the core archive is empty");
  EXPECT_EQ(managed_version(), kInstalled);
  EXPECT_EQ(core_folder(), std::vector<std::string>{std::string(platform::kCoreProgram)});
}

TEST_F(UpgradeTest, ANewerCoreIsSwappedInAndRuns) {
  // Taken while the old core runs. Comparing it with the list after the upgrade proves that a new
  // process took over, which the file's version alone would not show.
  const std::vector<int> before = core_pids();
  site->publish(kLatest, standin_core(kLatest));
  auto upgraded = upgrade(false);
  QN_ASSERT_OK(upgraded);
  EXPECT_TRUE(*upgraded);
  EXPECT_EQ(managed_version(), kLatest);
  EXPECT_EQ(core_folder(), std::vector<std::string>{std::string(platform::kCoreProgram)})
      << "no staged, moved-aside or rollback file";
  EXPECT_EQ(core_pids().size(), 1u);
  EXPECT_NE(core_pids(), before);
}

// Both are forced: once the first has installed kLatest, an unforced second run would find equal
// versions and return false, and the test could not expect true from each.
TEST_F(UpgradeTest, ConcurrentUpgradesRunOneAfterTheOther) {
  site->publish(kLatest, standin_core(kLatest));
  // The outer Result tells whether join_all could finish the task, the inner one is the upgrade's
  // own.
  auto results = run([]() -> runtime::Task<std::vector<Result<Result<bool>>>> {
    std::vector<runtime::Task<Result<bool>>> upgrades;
    upgrades.push_back(upgrade_core(true));
    upgrades.push_back(upgrade_core(true));
    co_return co_await runtime::join_all(std::move(upgrades));
  });
  ASSERT_EQ(results.size(), 2u);
  for (const auto& result : results) {
    // The inner result may be read only when the outer one is ok, hence the order of the checks
    // and the choice of error in the message.
    ASSERT_TRUE(result.ok() && result->ok()) << (result.ok() ? result->error().chain() : result.error().chain());
    EXPECT_TRUE(**result);
  }
  EXPECT_EQ(managed_version(), kLatest);
  EXPECT_EQ(core_folder(), std::vector<std::string>{std::string(platform::kCoreProgram)});
}

// Each case is stopped before the swap, so the next one again starts from kInstalled and needs no
// new fixture.
TEST_F(UpgradeTest, ARefusedArchiveLeavesNoStagedFileAndTheCoreAsItWas) {
  struct Case {
    const char* name;
    std::string program;
    const char* digest;
    const char* odd;                   // what the odd core does
    std::vector<std::string> failure;  // parts of the error, in order
  };
  const std::filesystem::path marker = root / "archive-core-ran";
  // In the first case the odd core would answer with kLatest and pass the version check, so only
  // the digest can refuse it. The other cases have a matching digest and fail later, at the probe
  // of the staged core.
  const std::vector<Case> cases = {
      {"a digest that does not match",
       odd_core(),
       "wrong",
       kLatest,
       {"the SHA-256 of https://", "the release publishes"}},
      {"another version", odd_core(), "right", "v9.9.9", {"the staged core reports v9.9.9, expected v1.19.2"}},
      {"a first entry that is no program",
       "release notes\n",
       "right",
       "",
       {"the staged core is not runnable: failed to run ", " -v"}},
      {"a core that never answers -v",
       odd_core(),
       "right",
       "hang",
       {"the staged core is not runnable: ", " -v did not finish within 30s"}},
  };
  set_version_probe_limit(std::chrono::milliseconds(500));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Child processes inherit the variable, which is how the staged core learns its part. It is
    // scoped to one pass of the loop.
    const ScopedEnvironment odd("QUENOR_ODD_CORE", c.odd);
    // Only the core whose digest fails is to leave a mark if it ever runs.
    const ScopedEnvironment ran("QUENOR_ODD_CORE_MARKER", c.digest == std::string("wrong") ? marker.string() : "");
    site->publish(kLatest, c.program, c.digest);
    auto upgraded = upgrade(false);
    ASSERT_FALSE(upgraded.ok());
    const std::string chain = upgraded.error().chain();
    std::size_t at = 0;
    for (const std::string& part : c.failure) {
      // Each search starts where the last part was found, which enforces the order. After a miss
      // the position is npos, so the parts that follow are reported as missing too.
      at = chain.find(part, at);
      EXPECT_NE(at, std::string::npos) << part << " in " << chain;
    }
    EXPECT_FALSE(std::filesystem::exists(marker)) << "an archive that fails its digest never runs";
    EXPECT_EQ(managed_version(), kInstalled);
    EXPECT_EQ(core_folder(), std::vector<std::string>{std::string(platform::kCoreProgram)});
  }
  set_version_probe_limit(std::nullopt);
}

TEST_F(UpgradeTest, ARedirectToPlainHttpIsNotFollowed) {
  const std::string program = standin_core(kLatest);
  // Speaks plain HTTP and would hand out a perfectly good archive, so a client that followed the
  // redirect would succeed and the test would notice.
  network::testing::SubscriptionServer plain;
  plain.route("/core.zip", network::testing::respond(core_upgrade_testing::core_archive(program)));
  // Published without a digest, so that no digest check can be the reason for the refusal.
  site->publish(kLatest, program, "");
  site->redirect_archive(kLatest, plain.url("/core.zip"));
  auto upgraded = upgrade(false);
  ASSERT_FALSE(upgraded.ok());
  EXPECT_EQ(upgraded.error().chain().rfind("failed to download https://", 0), 0u) << upgraded.error().chain();
  // The error alone could also come from a request that was made and then failed; an empty list
  // shows that none was sent.
  EXPECT_TRUE(plain.requests().empty());
  EXPECT_EQ(managed_version(), kInstalled);
}

TEST_F(UpgradeTest, TheVersionFileIsAskedThroughEachRouteInTurn) {
  site->publish(kLatest, standin_core(kLatest));
  network::testing::RecordingProxy proxy;
  // Nothing listens here, so a route pointed at this port fails to connect. It stands for both the
  // dead mixed port and the dead system proxy.
  const std::uint16_t closed = free_port();
  const std::string tunnel = fmt::format("CONNECT 127.0.0.1:{}", site->port());
  struct Case {
    const char* name;
    bool core_port;     // the core's mixed port answers
    bool system_proxy;  // the system proxy answers
    network::ProxyRoute route;
    std::vector<std::string> failed;  // the routes tried before
  };
  const std::vector<Case> cases = {
      {"the core's mixed port", true, true, network::ProxyRoute::Localhost, {}},
      {"the system proxy", false, true, network::ProxyRoute::System, {"Localhost"}},
      {"direct", false, false, network::ProxyRoute::None, {"Localhost", "System"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.core_port) {
      // Without a fallback the Localhost route uses the mixed port from the settings, where the
      // core listens. The fallback set in the other branch takes its place and leads to the closed
      // port.
      port::clear_mixed_port_fallback();
    } else {
      port::set_mixed_port_fallback(closed);
    }
    network::testing::set_system_proxy(1, fmt::format("127.0.0.1:{}", c.system_proxy ? proxy.port() : closed));
    // The proxy and the log keep what earlier cases left, so only what is added after these counts
    // belongs to this case.
    const std::size_t proxied = proxy.requests().size();
    const std::size_t logged = log_lines().size();
    auto latest = run(
        []() -> runtime::Task<Result<LatestVersion>> { co_return co_await fetch_latest_version(Channel::Release); });
    QN_ASSERT_OK(latest);
    EXPECT_EQ(latest->route, c.route);
    EXPECT_EQ(latest->version, kLatest);
    // The proxy sees one tunnel when the system route wins. With Localhost the search ends before
    // reaching it, and in the direct case the system setting names the closed port instead.
    EXPECT_EQ(proxy.requests().size() - proxied, c.route == network::ProxyRoute::System ? 1u : 0u);
    std::vector<std::string> failed;
    const std::vector<std::string> lines = log_lines();
    // Collects the failed routes in the order they were logged. For the direct case that gives
    // Localhost, then System, so the check covers the order of the attempts as well as their
    // number.
    for (std::size_t i = logged; i < lines.size(); ++i) {
      for (const char* route : {"Localhost", "System", "None"}) {
        if (lines[i].find(fmt::format("DEBUG [Core] core upgrade: version probe via {} failed: ", route)) !=
            std::string::npos) {
          failed.push_back(route);
        }
      }
    }
    EXPECT_EQ(failed, c.failed);
  }

  // The archive comes the way the version came.
  port::set_mixed_port_fallback(closed);
  // Localhost is dead and the system proxy alive, so the version arrives by the system route and
  // the later requests have to follow it.
  network::testing::set_system_proxy(1, fmt::format("127.0.0.1:{}", proxy.port()));
  const std::size_t proxied = proxy.requests().size();
  auto upgraded = upgrade(false);
  QN_ASSERT_OK(upgraded);
  EXPECT_TRUE(*upgraded);
  std::vector<std::string> through = proxy.requests();
  // Drops the tunnels of the cases above, leaving those of this upgrade.
  through.erase(through.begin(), through.begin() + static_cast<std::ptrdiff_t>(proxied));
  EXPECT_EQ(through, (std::vector<std::string>{tunnel, tunnel, tunnel})) << "version, digest and archive";
}

TEST_F(UpgradeTest, UnusableVersionsAreSkippedOnEveryRoute) {
  const std::string url = version_file_url(Channel::Release);
  struct Case {
    std::string body;
    std::string text;  // the body without its surrounding white space
    bool usable;
  };
  // The table marks the edges of a usable version: 64 characters pass and 65 do not; a leading
  // dash or dot, an inner space and a slash are refused. White space around the text is cut off
  // first, so a body of only white space ends up empty and is refused.
  const std::vector<Case> cases = {
      {" v1.19.2\n", "v1.19.2", true},
      {std::string(64, 'a'), std::string(64, 'a'), true},
      {"\t1.0_rc-2 \r\n", "1.0_rc-2", true},
      {std::string(65, 'a'), std::string(65, 'a'), false},
      {"-v1.19.2", "-v1.19.2", false},
      {".v1.19.2\n", ".v1.19.2", false},
      {"v1 19", "v1 19", false},
      {"v1/19", "v1/19", false},
      {" \n", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    site->set_version_file(c.body);
    // Earlier cases logged warnings as well, so the count below starts from here.
    const std::size_t logged = log_lines().size();
    auto latest = run(
        []() -> runtime::Task<Result<LatestVersion>> { co_return co_await fetch_latest_version(Channel::Release); });
    if (c.usable) {
      QN_ASSERT_OK(latest);
      EXPECT_EQ(latest->version, c.text);
      continue;
    }
    ASSERT_FALSE(latest.ok());
    EXPECT_EQ(latest.error().chain(), url + " returned an unusable version");
    const std::string warning =
        fmt::format("WARN [Core] core upgrade: {} returned an unusable version: \"{}\"", url, c.text);
    const std::vector<std::string> lines = log_lines();
    // Each route reads the same bad body from the site. Three warnings mean that an unusable
    // answer sends the search on to the next route, just as a failed connection does.
    EXPECT_EQ(std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(logged), lines.end(),
                            [&](const std::string& line) { return line.find(warning) != std::string::npos; }),
              3)
        << "once per route";
  }
}

TEST_F(UpgradeTest, ARunningCoreThatCannotBeReplacedIsMovedAside) {
  // The running process was started from the managed core's very file.
  write_file(root / "platform" / "hooks" / "image-lock", "");
  write_file(root / "other", "x");
  // Checks that the hook really blocks a plain replacement. Otherwise the upgrade below could
  // succeed by the ordinary way and prove nothing about moving the core aside.
  auto refused = platform::replace_file(root / "other", managed);
  ASSERT_FALSE(refused.ok()) << "replacing the running core in place fails, as on Windows";
  EXPECT_EQ(platform::system_error_code(refused.error()), platform::kErrorAccessDenied);

  site->publish("v1.19.3", standin_core("v1.19.3"));
  auto upgraded = upgrade(false);
  QN_ASSERT_OK(upgraded);
  EXPECT_TRUE(*upgraded);
  EXPECT_EQ(managed_version(), "v1.19.3");
  EXPECT_EQ(core_folder(), std::vector<std::string>{std::string(platform::kCoreProgram)})
      << "the moved-aside core is gone";
  EXPECT_EQ(core_pids().size(), 1u);
}

TEST_F(UpgradeTest, ACoreThatCannotStartIsRolledBack) {
  // The odd core answers -v and ends every other call with 3.
  const ScopedEnvironment odd("QUENOR_ODD_CORE", kLatest);
  // The version it reports matches the published one, so it passes the staging probe; the failure
  // comes only when it is started as the core.
  site->publish(kLatest, odd_core());
  auto upgraded = upgrade(false);
  ASSERT_FALSE(upgraded.ok());
  EXPECT_EQ(upgraded.error().chain().rfind("core replaced but failed to restart", 0), 0u) << upgraded.error().chain();
  EXPECT_EQ(managed_version(), kInstalled);
  EXPECT_EQ(core_folder(), std::vector<std::string>{std::string(platform::kCoreProgram)});
  bool logged = false;
  for (const std::string& line : log_lines())
    logged = logged || line.find("WARN [Core] core upgrade: rolled back to \"v1.19.0\"") != line.npos;
  EXPECT_TRUE(logged);
  // With no core left running, the rollback has to start the restored one as well as put its file
  // back.
  EXPECT_EQ(core_pids().size(), 1u) << "the restored core runs again";
}

}  // namespace
}  // namespace core_upgrade
