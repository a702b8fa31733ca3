// The mixed proxy port check's scan range, its rollback when the core refuses
// the moved configuration, and the notice of two moves in a row.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <variant>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>

#include "config/port_fallback.hpp"
#include "core/manager/lifecycle/mixed_port_fallback.hpp"
#include "core/manager/lifecycle/tests/lifecycle_fixture.hpp"
#include "core/runstate/run_state.hpp"
#include "error/testing/result_assertions.hpp"

namespace manager {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace ip = boost::asio::ip;

const std::vector<ip::address> kLoopback{ip::make_address("127.0.0.1")};

// Anything other than Available counts as not free, so a probe that ends in some other outcome
// also rules the port out.
bool free_on_loopback(std::uint16_t port) {
  return std::holds_alternative<listener::Available>(port::probe_mixed_port(kLoopback, port));
}

// The first port from `from` up that is free now, as the scan would find it.
std::uint16_t first_free_from(std::uint16_t from) {
  // The counter is wider than a port on purpose: a 16-bit one would wrap from 65535 to 0 and the
  // loop would never end. A result of 0 means that no port was free.
  for (std::uint32_t port = from; port <= 65535; ++port) {
    if (free_on_loopback(static_cast<std::uint16_t>(port))) return static_cast<std::uint16_t>(port);
  }
  return 0;
}

TEST(MixedPortScanTest, CandidatesStartAtTheFirstUnprivilegedPortAfterTheTopOrBelowIt) {
  const std::uint16_t expected = first_free_from(1025);
  ASSERT_NE(expected, 0);
  struct Case {
    std::uint16_t tested;
    std::set<std::uint16_t> occupied;
    std::uint16_t found;
  };
  // Nothing lies above 65535, so the search goes on from 1025; after 80 it skips the privileged
  // ports, and after 1024 the next port is 1025 itself. If 1025 is free, the first three cases
  // expect 1025, and the last, with 1025 listed as occupied, expects the first free port from
  // 1026.
  for (const Case& c : {Case{65535, {}, expected}, Case{80, {}, expected}, Case{1024, {}, expected},
                        Case{65535, {expected}, first_free_from(expected + 1)}}) {
    EXPECT_EQ(port::scan_fallback_port(c.tested, c.occupied, kLoopback), std::optional<std::uint16_t>(c.found))
        << c.tested;
  }
}

class MixedPortMoveTest : public manager_testing::LifecycleTest {
 protected:
  void SetUp() override {
    LifecycleTest::SetUp();
    runstate::RunState::global().set_service_health(runstate::ServiceHealthKind::not_installed());
  }
  void TearDown() override {
    port::clear_mixed_port_fallback();
    LifecycleTest::TearDown();
  }
  // A foreign program's listener on `port`, or on a port of its own choice.
  std::uint16_t hold(std::uint16_t port = 0) {
    // Port 0 lets the system choose one, which is why the real number is read back from the
    // socket. The acceptor stays in held_, so the port remains taken until the fixture is
    // destroyed.
    held_.emplace_back(io_, ip::tcp::endpoint{ip::make_address("127.0.0.1"), port});
    return held_.back().local_endpoint().port();
  }
  Result<bool> check() {
    return run([]() -> runtime::Task<Result<bool>> { co_return co_await port::resolve_mixed_port_fallback(); });
  }
  // Reads the committed runtime rather than a draft. The result is nullopt when there is no
  // configuration, no mixed-port entry, or an entry that is not an unsigned number.
  std::optional<std::string> committed_mixed_port() {
    return run([]() -> runtime::Task<std::optional<std::string>> {
      auto committed = (co_await Config::runtime()).committed();
      if (!committed->config) co_return std::nullopt;
      const yaml::YamlValue* port = committed->config->find("mixed-port");
      if (!port || !port->to_u64()) co_return std::nullopt;
      co_return fmt::format("{}", *port->to_u64());
    });
  }

  // Declared before held_, so that the acceptors are destroyed before the io_context they use.
  boost::asio::io_context io_;
  std::vector<ip::tcp::acceptor> held_;
};

TEST_F(MixedPortMoveTest, ACoreRefusingTheMovedConfigurationPutsTheEarlierPortBack) {
  const std::uint16_t configured = hold();
  use_clash_config(fmt::format("mixed-port: {}\nallow-lan: false\nmode: rule\n", configured));
  use_profiles_file("current: R\nitems:\n  - uid: R\n    type: local\n    name: R\n    file: R.yaml\n");
  // The rule names a target that is defined nowhere. Generating and committing this runtime still
  // succeeds; it is refused when the check has the moved configuration validated.
  write_file(home / "profiles" / "R.yaml", "rules:\n  - MATCH,Nowhere\n");
  make_manager();
  commit_generated_runtime();
  const std::optional<std::string> before = committed_mixed_port();

  // A move earlier in this session whose port a foreign program took since.
  const std::uint16_t earlier = hold();
  // The earlier fallback port is taken as well, so the check cannot keep it and has to attempt
  // another move.
  port::set_mixed_port_fallback(earlier);
  Result<bool> moved = check();
  ASSERT_FALSE(moved.ok());
  EXPECT_THAT(moved.error().chain(), StartsWith("runtime configuration with fallback port is invalid: "));
  // The rollback must restore the earlier fallback, neither clearing it nor keeping the newly
  // found port, and the committed runtime must be as it was before the check.
  EXPECT_EQ(port::mixed_port_fallback(), earlier);
  EXPECT_EQ(committed_mixed_port(), before);
}

TEST_F(MixedPortMoveTest, ASecondMoveBeforeTheNoticeKeepsThePortFirstConfigured) {
  const std::uint16_t configured = hold();
  use_clash_config(fmt::format("mixed-port: {}\nallow-lan: false\nmode: rule\n", configured));
  make_manager();
  commit_generated_runtime();
  auto notices = record_notices();

  Result<bool> first = check();
  QN_ASSERT_OK(first) << first.error().chain();
  ASSERT_TRUE(*first);
  const std::uint16_t first_fallback = port::mixed_port_fallback();
  // Taking the port just chosen forces the second move. Nothing has been announced between the
  // two.
  hold(first_fallback);
  Result<bool> second = check();
  QN_ASSERT_OK(second) << second.error().chain();
  ASSERT_TRUE(*second);
  const std::uint16_t second_fallback = port::mixed_port_fallback();
  // The second scan starts from the port in use at that time, the first fallback, and goes upward.
  EXPECT_GT(second_fallback, first_fallback);

  run([]() -> runtime::Task<void> {
    port::announce_mixed_port_fallback();
    co_return;
  });
  // One notice covers both moves. With 50000 configured, 50001 found first and 50002 second, it
  // reads "50000,50002"; comparing the whole list also rules out a separate notice for 50001.
  const std::vector<std::string> expected{fmt::format("mixed_port::fallback {},{}", configured, second_fallback)};
  EXPECT_TRUE(eventually([&] { return notices_of(notices) == expected; }, std::chrono::seconds(60)))
      << ::testing::PrintToString(notices_of(notices));
}

}  // namespace
}  // namespace manager
