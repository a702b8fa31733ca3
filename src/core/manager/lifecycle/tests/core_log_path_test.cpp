/*
 * Checks that the core log path is worked out anew from the process-wide running mode: Service
 * gives the service log, while Sidecar and NotRunning both give the sidecar log under the
 * temporary home.
 */
#include "core/manager/lifecycle/core_log_path.hpp"

#include <gtest/gtest.h>

#include "core/runstate/running_mode.hpp"
#include "utils/testing/temp_home.hpp"

namespace {

using CoreLogPathTest = TempHomeTest;

TEST_F(CoreLogPathTest, TheCoreLogFollowsTheRunningMode) {
  runstate::set_running_mode(runstate::RunningMode::Service);
  EXPECT_EQ(*dirs::current_core_log_path(), home / "logs" / "service" / "service_latest.log");
  runstate::set_running_mode(runstate::RunningMode::Sidecar);
  EXPECT_EQ(*dirs::current_core_log_path(), home / "logs" / "sidecar" / "sidecar_latest.log");
  runstate::set_running_mode(runstate::RunningMode::NotRunning);
  EXPECT_EQ(*dirs::current_core_log_path(), home / "logs" / "sidecar" / "sidecar_latest.log");
}

}  // namespace
