#include "setup/installer.hpp"

#include <system_error>

#include <fmt/format.h>

#include "platform/elevation.hpp"
#include "platform/file.hpp"
#include "platform/known_folders.hpp"
#include "platform/mode_files.hpp"
#include "platform/system_error.hpp"
#include "setup/build_values.hpp"
#include "setup/fresh_folder.hpp"
#include "setup/preset/digest.hpp"

namespace setup {
namespace fs = std::filesystem;
namespace {

// A new folder only this run uses, removed with its content on every way out.
class TemporaryFolder {
 public:
  static Result<TemporaryFolder> create() {
    QN_TRY(fs::path temp, platform::temp_dir());
    QN_TRY(fs::path folder, create_fresh_folder(temp, "QuenorixSetup-"));
    return TemporaryFolder(std::move(folder));
  }
  TemporaryFolder(TemporaryFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TemporaryFolder& operator=(TemporaryFolder&&) = delete;
  ~TemporaryFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit TemporaryFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

}  // namespace

Status install() {
  const auto package = installer_package();
  if (preset::Digest(package) != build_values().package_digest) return Error("内置安装程序 SHA-256 校验失败。");
  QN_TRY(TemporaryFolder folder, TemporaryFolder::create());
  const fs::path program = folder.path() / kPackageName;
  // Executable for its owner only: the program is started from this file.
  QN_CHECK(platform::write_private_file(program, package, 0700));
  // Held open until the installer has ended, and the bytes run are the
  // bytes checked through this handle.
  QN_TRY(platform::File file, platform::File::open_read(program));
  QN_CHECK(preset::CheckFile(file, program, build_values().package_digest));
  auto code = platform::run_elevated_file(file, program, {"/P"}, folder.path());
  if (!code.ok() && platform::system_error_code(code.error()) == platform::kErrorCancelled) return code.error();
  if (!code.ok()) return Error(fmt::format("无法启动 Quenor 安装程序。{}", code.error().root_message()));
  if (*code != 0) return Error(fmt::format("Quenor安装中止，退出码 {}。", *code));
  return {};
}

}  // namespace setup
