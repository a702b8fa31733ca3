#include "runtime/runtime.hpp"
#include "utils/dirs.hpp"
#include "utils/tests/temp_home.hpp"

namespace {

namespace fs = std::filesystem;

class RemoveFileTest : public TempHomeTest {
 protected:
  Status remove(const fs::path& path) {
    auto rt = runtime::Runtime::build({.logical_processors = 1});
    EXPECT_TRUE(rt.ok());
    return rt->handle().block_on(dirs::remove_file_if_exists(path));
  }
};

TEST_F(RemoveFileTest, RemovesAFile) {
  write_file(root / "backup.zip", "zip");
  EXPECT_TRUE(remove(root / "backup.zip").ok());
  EXPECT_FALSE(fs::exists(root / "backup.zip"));
}

TEST_F(RemoveFileTest, MissingPathIsNoError) { EXPECT_TRUE(remove(root / "never-there").ok()); }

TEST_F(RemoveFileTest, FolderIsAnErrorAndStays) {
  fs::create_directories(root / "empty-folder");
  auto removed = remove(root / "empty-folder");
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().os_code(), EISDIR);
  EXPECT_TRUE(fs::is_directory(root / "empty-folder"));
}

TEST(ResourcesTest, ServiceProgramLivesInResourcesBesideTheProgram) {
  auto resources = dirs::app_resources_dir();
  ASSERT_TRUE(resources.ok());
  EXPECT_EQ(*resources, fs::canonical("/proc/self/exe").parent_path() / "resources");
  auto service = dirs::service_path();
  ASSERT_TRUE(service.ok());
  // Named with the platform's program suffix: none here.
  EXPECT_EQ(*service, *resources / "tarnwell-service");
}

}  // namespace
