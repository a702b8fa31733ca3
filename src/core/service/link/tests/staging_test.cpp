#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/service/link/staging.hpp"
#include "core/service/link/tests/service_link_fixture.hpp"
#include "core/service/owner_session.hpp"
#include "enhance/runtime_generation.hpp"
#include "error/testing/result_assertions.hpp"

namespace service {
namespace {

using link_testing::kRuntimeConfig;
using manager::ApplyWay;
using manager::StageAttempt;

class StagingTest : public link_testing::ServiceLinkTest {
 protected:
  void start_in_service_mode(const std::string& faults = "") {
    start_service(faults);
    make_manager();
    set_runtime(kRuntimeConfig);
    QN_ASSERT_OK(start());
    ASSERT_EQ(manager->running_mode(), runstate::RunningMode::Service);
    auto file =
        run([]() -> runtime::Task<Result<std::filesystem::path>> { co_return co_await runtime_gen::generate_file(); });
    QN_ASSERT_OK(file);
    runtime_file = *file;
  }
  Result<ApplyWay> apply() {
    return run([this]() -> runtime::Task<Result<ApplyWay>> {
      co_return co_await manager->apply_config_by_service(runtime_file);
    });
  }
  std::filesystem::path runtime_file;
};

TEST_F(StagingTest, StagedRuntimeIsReloadedByTheServicesCore) {
  start_in_service_mode();
  ASSERT_TRUE(eventually([this] {
    return run([this]() -> runtime::Task<bool> { co_return (co_await manager->mihomo()->get_version()).ok(); });
  }));
  auto applied = apply();
  QN_ASSERT_OK(applied);
  EXPECT_EQ(*applied, ApplyWay::Staged);
  EXPECT_EQ(count_of("/clash/stage-runtime"), 1u);
  EXPECT_EQ(count_of("/clash/start"), 1u) << "no second start";
}

// The service is given the runtime file as it reads now: the text this
// process wrote, or what another writer put there since.
TEST_F(StagingTest, TheServiceIsGivenTheRuntimeFileAsItReadsNow) {
  struct Case {
    std::optional<std::string> written_since;
    std::string given;
  };
  const std::vector<Case> cases{
      {std::nullopt,
       "mode: rule\nlog-level: info\nallow-lan: false\nproxies: []\nproxy-groups:\n- name: G\n  type: select\n"
       "  proxies:\n  - DIRECT\n  - REJECT\nrules:\n- MATCH,DIRECT\n"},
      {"# edited\nmode: global\nrules: ['MATCH,DIRECT']\n", "mode: global\nrules:\n- MATCH,DIRECT\n"},
  };
  for (const Case& c : cases) {
    start_in_service_mode();
    ASSERT_TRUE(eventually([this] {
      return run([this]() -> runtime::Task<bool> { co_return (co_await manager->mihomo()->get_version()).ok(); });
    }));
    if (c.written_since) std::ofstream(runtime_file, std::ios::binary | std::ios::trunc) << *c.written_since;
    auto applied = apply();
    QN_ASSERT_OK(applied);
    ASSERT_EQ(*applied, ApplyWay::Staged);
    std::filesystem::path given;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "platform")) {
      if (entry.path().filename() == "config.yaml") given = entry.path();
    }
    EXPECT_EQ(read_file(given), c.given);
    run([this]() -> runtime::Task<void> { (void)co_await manager->stop_core(); });
    stop_service();
  }
}

TEST_F(StagingTest, AnswersDecideBetweenKeepingAndReplacingTheCore) {
  struct Case {
    std::string route;
    bool kept;
  };
  const std::vector<Case> cases{
      {R"({"path":"/clash/stage-runtime","code":1003,"message":"core execution is busy","times":1})", true},
      {R"({"path":"/clash/stage-runtime","code":1004,"message":"core execution is busy","times":1})", true},
      {R"({"path":"/clash/stage-runtime","code":1009,"message":"no","times":1})", false},
      {R"({"path":"/clash/stage-runtime","code":0,"message":"ok","data":{"outcome":"restart_required","reason":{"reason":"core_not_running"}},"times":1})",
       false},
  };
  for (const Case& c : cases) {
    start_in_service_mode(R"({"routes":[)" + c.route + "]}");
    std::size_t starts = count_of("/clash/start");
    auto applied = apply();
    if (c.kept) {
      ASSERT_FALSE(applied.ok());
      EXPECT_EQ(applied.error().chain(), "core execution is busy");
      EXPECT_EQ(count_of("/clash/start"), starts);
    } else {
      QN_ASSERT_OK(applied);
      EXPECT_EQ(*applied, ApplyWay::Replaced) << c.route;
      EXPECT_EQ(count_of("/clash/start"), starts + 1);
    }
    run([this]() -> runtime::Task<void> { (void)co_await manager->stop_core(); });
    stop_service();
  }
}

TEST_F(StagingTest, ASessionWithoutStagingReplacesWithoutAsking) {
  start_in_service_mode();
  auto session = stored_owner_session();
  ASSERT_TRUE(session.has_value());
  session->supports_staging = false;
  store_owner_session(*session);
  auto applied = apply();
  QN_ASSERT_OK(applied);
  EXPECT_EQ(*applied, ApplyWay::Replaced);
  EXPECT_EQ(count_of("/clash/stage-runtime"), 0u);
}

TEST_F(StagingTest, TwoUnansweredAsksCombineTheirMessages) {
  start_in_service_mode(R"({"routes":[{"path":"/clash/stage-runtime","code":0,"message":"ok","times":2}]})");
  auto attempt = run([this]() -> runtime::Task<StageAttempt> {
    co_return co_await stage_with_confirmation(runtime_file, std::chrono::milliseconds(2000));
  });
  EXPECT_EQ(attempt.kind, StageAttempt::Kind::Unanswered);
  EXPECT_EQ(attempt.text, "Tarnwell Service 未返回运行时暂存结果; asked again: Tarnwell Service 未返回运行时暂存结果");
  EXPECT_EQ(count_of("/clash/stage-runtime"), 2u);
}

}  // namespace
}  // namespace service
