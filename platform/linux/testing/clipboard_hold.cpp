#include "platform/testing/clipboard_hold.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "platform/known_folders.hpp"

namespace platform::testing {
namespace {

// The desktop stand-in keeps the clipboard as a file: a folder in its place
// fails the write.
class FolderInPlace final : public ClipboardHold {
 public:
  explicit FolderInPlace(std::filesystem::path path) : path_(std::move(path)) {}
  ~FolderInPlace() override {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }

 private:
  std::filesystem::path path_;
};

}  // namespace

Result<std::unique_ptr<ClipboardHold>> ClipboardHold::take() {
  auto root = platform_root();
  if (!root.ok()) return std::move(root).context("no desktop stand-in to hold the clipboard of").error();
  std::filesystem::path path = *root / "desktop" / "clipboard";
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (!ec) std::filesystem::create_directories(path, ec);
  if (ec) return Error(fmt::format("failed to put a folder in place of {}: {}", path.string(), ec.message()));
  return std::unique_ptr<ClipboardHold>(std::make_unique<FolderInPlace>(std::move(path)));
}

}  // namespace platform::testing
