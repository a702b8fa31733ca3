#include "error/testing/result_assertions.hpp"
#include "runtime/runtime.hpp"
#include "utils/dirs.hpp"
#include "utils/testing/temp_home.hpp"

namespace {

namespace fs = std::filesystem;

class RemoveFileTest : public TempHomeTest {
 protected:
  Status remove(const fs::path& path) {
    auto rt = runtime::Runtime::build({.logical_processors = 1});
    QN_EXPECT_OK(rt);
    return rt->handle().block_on(dirs::remove_file_if_exists(path));
  }
};

TEST_F(RemoveFileTest, RemovesAFile) {
  write_file(root / "backup.zip", "zip");
  QN_EXPECT_OK(remove(root / "backup.zip"));
  EXPECT_FALSE(fs::exists(root / "backup.zip"));
}

TEST_F(RemoveFileTest, MissingPathIsNoError) { QN_EXPECT_OK(remove(root / "never-there")); }

TEST_F(RemoveFileTest, FolderIsAnErrorAndStays) {
  fs::create_directories(root / "empty-folder");
  auto removed = remove(root / "empty-folder");
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().os_code(), EISDIR);
  EXPECT_TRUE(fs::is_directory(root / "empty-folder"));
}

TEST(ResourcesTest, ServiceProgramLivesInResourcesBesideTheProgram) {
  auto resources = dirs::app_resources_dir();
  QN_ASSERT_OK(resources);
  EXPECT_EQ(resources->filename(), "resources");
#ifdef _WIN32
  // The folder of the running program, this test program's.
  EXPECT_TRUE(fs::is_regular_file(resources->parent_path() / "utils_tests.exe")) << *resources;
  const fs::path service_program = "tarnwell-service.exe";
#else
  EXPECT_EQ(*resources, fs::canonical("/proc/self/exe").parent_path() / "resources");
  const fs::path service_program = "tarnwell-service";
#endif
  auto service = dirs::service_path();
  QN_ASSERT_OK(service);
  // Named with the platform's program suffix.
  EXPECT_EQ(*service, *resources / service_program);
}

}  // namespace
