#include "service-ipc/service_layout.hpp"

#include <gtest/gtest.h>

#include "platform/environment.hpp"
#include "platform/program_data.hpp"

namespace tarnwell_service_ipc {
namespace {

TEST(ServiceLayoutTest, RootIsResolvedOnceAndTheLayoutDerivesFromIt) {
  platform::set_environment_variable("QUENOR_PLATFORM_ROOT", "/srv/platform-a");
  auto program_data = platform::program_data_folder();
  ASSERT_TRUE(program_data.ok());
  auto first = program_data_dir();
  ASSERT_TRUE(first.ok());
  platform::set_environment_variable("QUENOR_PLATFORM_ROOT", "/srv/platform-b");
  auto second = program_data_dir();
  ASSERT_TRUE(second.ok());
  const std::filesystem::path root = *program_data / "tarnwell-service";
  EXPECT_EQ(second->root, root) << "the second call does not ask for ProgramData again";
  EXPECT_EQ(first->runtime, second->runtime);
  EXPECT_EQ(second->runtime, root / "runtime");
  EXPECT_EQ(second->service_pipe, std::filesystem::path("\\\\.\\pipe\\tarnwell-service"));
  EXPECT_EQ(second->owner_lock, root / "runtime" / "tarnwell-service.owner.lock");
  EXPECT_EQ(second->pid_file, root / "runtime" / "tarnwell-service.pid");
  EXPECT_EQ(second->core_record, root / "runtime" / "tarnwell-service.core.json");
  EXPECT_EQ(second->desired_state, root / "desired-state.json");
  EXPECT_EQ(second->bin_dir(), root / "bin");
  EXPECT_EQ(second->owner_dir(OwnerIdentity::unix_user(1000, 1)), root / "users" / "1000");
  EXPECT_EQ(second->active_owner_record(), root / "active-owner.json");
  EXPECT_EQ(second->owner_generation_record(), root / "owner-generation.json");
  EXPECT_EQ(second->cores_dir(), root / "cores");
  EXPECT_EQ(second->logs_dir(), root / "logs");
  platform::unset_environment_variable("QUENOR_PLATFORM_ROOT");
}

}  // namespace
}  // namespace tarnwell_service_ipc
