/*
 * Pins how an owner becomes a pipe name: a Unix user's id is the uid without the group, a Windows
 * user's the SHA-256 of the SID, and the core pipe name ends in the id.
 */
#include "service-ipc/owner_identity.hpp"

#include <gtest/gtest.h>

namespace tarnwell_service_ipc {
namespace {

TEST(OwnerIdentityTest, PipeIdOfAUnixUserIsTheUid) { EXPECT_EQ(OwnerIdentity::unix_user(1000, 100).pipe_id(), "1000"); }

TEST(OwnerIdentityTest, PipeIdOfAWindowsUserIsTheSha256OfTheSid) {
  // sha256("S-1-5-18")
  EXPECT_EQ(OwnerIdentity::windows("S-1-5-18").pipe_id(),
            "593347bdfcc9bfa79cc97429b11427482b25806b63f83535f56bafe845dd4229");
}

TEST(OwnerIdentityTest, ServiceCorePipeNameCarriesTheProductionChannel) {
  EXPECT_EQ(core_pipe_name(OwnerIdentity::unix_user(42, 42)), "\\\\.\\pipe\\kestrin-mihomo-production-42");
}

}  // namespace
}  // namespace tarnwell_service_ipc
