/*
 * Sends save_proxy_ports to a started core and checks everything a save can touch: the three
 * configuration files, the committed port, the core's process and the fallback port. A test starts
 * the core, notes the state, saves, and then expects either the new port everywhere or the noted
 * state again. The fixture puts its manager and clients into process-wide objects, so TearDown has
 * to take them out or reset them. ImmutableFile forces a write to fail, through an open handle on
 * Windows and a file attribute on Linux.
 */
#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "asio/testing/free_port.hpp"
#include "cmd/tests/command_runner.hpp"
#include "config/config.hpp"
#include "config/port_fallback.hpp"
#include "core/listener/testing/port_holder.hpp"
#include "core/manager/lifecycle/tests/lifecycle_fixture.hpp"
#include "core/manager/testing/standin_lifecycle.hpp"
#include "core/notify/handle.hpp"
#include "core/runstate/run_state.hpp"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A port both transports had free a moment ago.
using asio_testing::free_port;

// Tries to take the port itself: a holder that reports port 0 could not get it, so something else
// has it. Only TCP is tried.
bool held_by_someone(std::uint16_t port) {
  listener_testing::PortHolder probe("127.0.0.1", port, {"tcp"});
  return probe.port() == 0;
}

#ifdef _WIN32
// Keeps the file from being replaced while it lives: an open handle that
// does not share deletion.
class ImmutableFile {
 public:
  explicit ImmutableFile(const std::filesystem::path& path) : held_(path) { EXPECT_TRUE(held_.is_open()); }

 private:
  std::ifstream held_;
};
#else
// Keeps root from replacing the file while it lives.
class ImmutableFile {
 public:
  explicit ImmutableFile(const std::filesystem::path& path) : path_(path) { set(true); }
  // The attribute stays on the file until it is cleared, and while it is set not even root can
  // change or delete the file, so leaving it would also block the removal of the test's directory.
  ~ImmutableFile() { set(false); }

 private:
  // ASSERT_* needs a function returning void, which a constructor or destructor is not. Setting
  // the attribute takes the CAP_LINUX_IMMUTABLE capability and a filesystem that supports it.
  void set(bool on) {
    // Read-only access is enough for these calls, and an immutable file could not be opened for
    // writing when the flag is to be cleared.
    int fd = ::open(path_.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int flags = 0;
    ASSERT_EQ(ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ASSERT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &flags), 0);
    ::close(fd);
  }
  std::filesystem::path path_;
};
#endif

class SaveProxyPortsTest : public manager_testing::LifecycleTest {
 protected:
  void SetUp() override {
    LifecycleTest::SetUp();
    run([]() -> runtime::Task<void> {
      co_await manager_testing::turn_template_listeners_off();
      Draft<IClashTemp> clash = co_await Config::clash();
      // Applied before saving, because save_config is given the committed version and would
      // otherwise miss the listeners just turned off.
      clash.apply();
      QN_EXPECT_OK(co_await IClashTemp::save_config(*clash.committed()));
    });
    set_runtime(manager_testing::kRuntimeConfig);
    make_manager();
    manager::CoreManager::global().set_lifecycle(manager);
    manager::CoreManager::global().set_mihomo(manager->mihomo());
    handle::Handle::global().set_mihomo(manager->mihomo());
    runstate::RunState::global().set_service_health(runstate::ServiceHealthKind::not_installed());
    commands.emplace(rt->handle());
  }
  void TearDown() override {
    // The runner was built on the base fixture's runtime, so it goes before the base class tears
    // down.
    commands.reset();
    port::clear_mixed_port_fallback();
    runstate::RunState::global().revoke_sidecar();
    runstate::RunState::global().set_service_health(runstate::ServiceHealthKind::unknown());
    handle::Handle::global().set_mihomo(nullptr);
    LifecycleTest::TearDown();
  }

  // All listeners but the mixed one are sent as disabled, yet their ports are still checked: a
  // disabled SOCKS port of 0 is refused. The doubled braces are literal ones for fmt.
  ipc_testing::Delivery save(std::uint16_t mixed, std::uint16_t socks = 17898, std::uint16_t tproxy = 17896) {
    return commands->invoke(
        "save_proxy_ports",
        fmt::format(R"({{"settings":{{"mixedPort":{},"socks":{{"enabled":false,"port":{}}},)"
                    R"("http":{{"enabled":false,"port":17899}},"redir":{{"enabled":false,"port":17895}},)"
                    R"("tproxy":{{"enabled":false,"port":{}}}}}}})",
                    mixed, socks, tproxy));
  }

  // A missing file is nullopt and so differs from an empty one; a file that appears or vanishes
  // makes two snapshots unequal.
  struct Files {
    std::optional<std::string> clash, kestrin, runtime;
    bool operator==(const Files&) const = default;
  };
  Files files() const { return {read("config.yaml"), read("kestrin.yaml"), read("tarnwell.yaml")}; }
  std::optional<std::string> read(std::string_view name) const {
    std::ifstream in(home / name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::optional<std::uint16_t> committed_mixed_port() {
    return run([]() -> runtime::Task<std::optional<std::uint16_t>> {
      co_return (co_await Config::kestrin()).committed()->kestrin_mixed_port;
    });
  }
  // Gives 0 when no core is running, which is why the waits below ask for a pid that is neither 0
  // nor the old one.
  int core_pid() const {
    std::vector<int> pids = core_pids();
    return pids.empty() ? 0 : pids.front();
  }

  std::optional<cmd_testing::CommandRunner> commands;
};

TEST_F(SaveProxyPortsTest, ANewPortRestartsTheCoreOnItWritesBothFilesAndCommits) {
  QN_ASSERT_OK(start());
  const int pid = core_pid();
  const std::uint16_t port = free_port();
  // Set beforehand so that the last check can see a successful save clear it.
  port::set_mixed_port_fallback(free_port());
  EXPECT_EQ(save(port), ipc_testing::resolved(R"({"status":"saved"})"));
  EXPECT_TRUE(eventually([&] { return core_pid() != 0 && core_pid() != pid; }));
  EXPECT_TRUE(held_by_someone(port));
  EXPECT_THAT(read("config.yaml").value_or(""), HasSubstr(fmt::format("mixed-port: {}\n", port)));
  EXPECT_THAT(read("kestrin.yaml").value_or(""), HasSubstr(fmt::format("kestrin_mixed_port: {}\n", port)));
  EXPECT_THAT(read("tarnwell.yaml").value_or(""), HasSubstr(fmt::format("mixed-port: {}\n", port)));
  EXPECT_EQ(committed_mixed_port(), port);
  EXPECT_EQ(port::mixed_port_fallback(), 0);
}

TEST_F(SaveProxyPortsTest, ErrorsAndConflictsLeaveFilesLayersAndCoreUnchanged) {
  QN_ASSERT_OK(start());
  listener_testing::PortHolder holder("127.0.0.1", 0, {"tcp", "udp"});
  ASSERT_NE(holder.port(), 0);
  const std::uint16_t fallback = free_port();
  port::set_mixed_port_fallback(fallback);
  const Files before = files();
  const std::optional<std::uint16_t> committed = committed_mixed_port();
  const int pid = core_pid();
  const std::uint16_t port = free_port();
  struct Case {
    ipc_testing::Delivery sent;
    ipc_testing::Delivery reply;
  };
  // The four saves run while this list is being built, so the loop compares the state left after
  // all of them. A port in use is a resolved "conflict" answer, whereas a port of 0 is a
  // rejection.
  const std::vector<Case> cases = {
      {save(holder.port()),
       ipc_testing::resolved(fmt::format(R"({{"status":"conflict","port":{},"transport":"tcp"}})", holder.port()))},
      {save(port, 0), ipc_testing::rejected(R"({"detail":"SOCKS proxy port must be between 1 and 65535"})")},
      {save(port, 17898, 0), ipc_testing::rejected(R"({"detail":"TProxy proxy port must be between 1 and 65535"})")},
      {save(0), ipc_testing::rejected(R"({"detail":"mixed proxy port must be between 1 and 65535"})")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.sent, c.reply);
    EXPECT_EQ(files(), before);
    EXPECT_EQ(committed_mixed_port(), committed);
    EXPECT_EQ(core_pid(), pid);
    EXPECT_EQ(port::mixed_port_fallback(), fallback);
  }
}

TEST_F(SaveProxyPortsTest, AFailedTemplateWriteBringsBackTheRuntimeFileAndTheCore) {
  QN_ASSERT_OK(start());
  const std::uint16_t fallback = free_port();
  port::set_mixed_port_fallback(fallback);
  const Files before = files();
  const int pid = core_pid();
  const std::uint16_t port = free_port();
  ipc_testing::Delivery reply;
  {
    ImmutableFile locked(home / "config.yaml");
    reply = save(port);
  }
  EXPECT_EQ(reply.kind, ipc_testing::Delivery::Kind::Reject);
  // config.yaml stays locked through the rollback too, so its restore fails
  // beside the write.
  EXPECT_THAT(reply.json, StartsWith(R"({"detail":"the rollback that followed also failed: )"));
  EXPECT_THAT(reply.json, HasSubstr(": failed to persist Application Merge Configuration: failed to replace file "));
  EXPECT_EQ(files(), before);
  EXPECT_FALSE(held_by_someone(port));
  // The pid differs although the save failed: the core that is back on the old configuration is a
  // new process.
  EXPECT_TRUE(eventually([&] { return core_pid() != 0 && core_pid() != pid; }));
  EXPECT_EQ(port::mixed_port_fallback(), fallback);
}

}  // namespace
