#include "platform/testing/opened_record.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "platform/known_folders.hpp"
#include "platform/testing/record_lines.hpp"
#include "platform/testing/scoped_environment.hpp"

namespace platform::testing {
namespace {

namespace fs = std::filesystem;

// The shell verb goes to the desktop stand-in, which records it; a file
// opened by type goes to the xdg-open found first on the search path, here a
// script appending to the same record.
class StandinRecord final : public OpenedRecord {
 public:
  StandinRecord(fs::path record, const fs::path& bin)
      : record_(std::move(record)), path_("PATH", fmt::format("{}:{}", bin.string(), search_path())) {}
  std::vector<std::string> lines(std::size_t count, std::chrono::milliseconds bound) const override {
    return record_lines(record_, count, bound);
  }

 private:
  static std::string search_path() {
    const char* path = std::getenv("PATH");
    return path ? path : "/usr/local/bin:/usr/bin:/bin";
  }

  fs::path record_;
  ScopedEnvironment path_;
};

Status write_text(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) return Error(fmt::format("failed to write {}", file.string()));
  return Status{};
}

}  // namespace

Result<std::unique_ptr<OpenedRecord>> OpenedRecord::start(const std::vector<std::string>&,
                                                          const std::vector<std::string>&) {
  auto root = platform_root();
  if (!root.ok()) return std::move(root).context("no platform root for the desktop stand-in").error();
  const fs::path record = *root / "desktop" / "opened";
  const fs::path bin = *root / "desktop" / "bin";
  std::error_code ec;
  fs::create_directories(*root / "hooks", ec);
  if (!ec) fs::create_directories(bin, ec);
  if (ec) return Error(fmt::format("failed to make the desktop stand-in's folders: {}", ec.message()));
  QN_CHECK(write_text(*root / "hooks" / "desktop-standin", ""));
  QN_CHECK(write_text(bin / "xdg-open", fmt::format("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{}'\n", record.string())));
  fs::permissions(bin / "xdg-open", fs::perms::owner_all, ec);
  if (ec) return Error(fmt::format("failed to make the recording xdg-open runnable: {}", ec.message()));
  return std::unique_ptr<OpenedRecord>(std::make_unique<StandinRecord>(record, bin));
}

}  // namespace platform::testing
