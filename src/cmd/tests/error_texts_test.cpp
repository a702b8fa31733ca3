// The fixed texts of the error kinds and states the program has today, as a
// command failure's detail and the logs show them.
#include <gtest/gtest.h>

#include "cmd/command_failure.hpp"
#include "core/runstate/run_state.hpp"
#include "draft/draft_errors.hpp"

namespace cmd {
namespace {

TEST(ErrorTextsTest, DisplayTextsReachTheDetail) {
  struct Case {
    Error error;
    const char* detail;
  };
  for (const Case& c : std::vector<Case>{
           {layer_busy_error("kestrin"), "configuration layer kestrin is being changed elsewhere"},
           {optimistic_lock_error(), "Optimistic lock failed: Committed data has changed during async operation"},
       }) {
    EXPECT_EQ(CommandFailure::from_error(c.error).detail, c.detail);
    Error wrapped = c.error;
    wrapped.context("failed to patch the settings");
    EXPECT_EQ(CommandFailure::from_error(wrapped).detail, std::string("failed to patch the settings: ") + c.detail);
    EXPECT_EQ(CommandFailure::from_general_error(wrapped).detail, "failed to patch the settings");
  }
}

TEST(ErrorTextsTest, ServiceStatusDiagnosticForms) {
  using runstate::ServiceStatus;
  using K = runstate::ServiceStatusKind;
  EXPECT_EQ((ServiceStatus{K::Unavailable, "pipe closed"}.debug()), "Unavailable(\"pipe closed\")");
  EXPECT_EQ((ServiceStatus{K::ForceReinstallRequired, {}}.debug()), "ForceReinstallRequired");
  EXPECT_EQ((ServiceStatus{K::Checking, {}}.debug()), "Checking");
}

}  // namespace
}  // namespace cmd
