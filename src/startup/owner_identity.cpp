#include "startup/owner_identity.hpp"

#include <unistd.h>

#include <array>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "platform/identity.hpp"
#include "platform/private_fs.hpp"
#include "platform/system_error.hpp"
#include "startup/debug_text.hpp"
#include "utils/dirs.hpp"

namespace owner_identity {
namespace fs = std::filesystem;
using logging::LogCategory;
using platform::Disposition;
using platform::PrivacyFault;
using platform::UserFile;
using startup::debug_quoted;

namespace {

constexpr std::string_view kLogModule = "app_lib::core::owner_identity::windows_owner";
constexpr std::array<std::string_view, 3> kStateFiles{kOwnerTokenFile, kInstanceRecordFile, kInstanceLockFile};

bool has_code(const Error& error, std::uint32_t code) { return platform::system_error_code(error) == code; }

Error os_failure(std::string message, const std::error_code& ec) {
  return Error::from_os(ec.value(), ec.message()).context(std::move(message));
}

std::string_view privacy_failure(PrivacyFault fault) {
  switch (fault) {
    case PrivacyFault::None:
      break;
    case PrivacyFault::OwnerOrDacl:
      return "current-user file owner or DACL is invalid";
    case PrivacyFault::NotProtected:
      return "current-user file DACL is not protected";
    case PrivacyFault::AceUnreadable:
      return "current-user file DACL could not be inspected";
    case PrivacyFault::UnexpectedAce:
      return "current-user file DACL contains an unexpected ACE";
    case PrivacyFault::InvalidSid:
      return "current-user file DACL contains an invalid SID";
    case PrivacyFault::OtherPrincipal:
      return "current-user file DACL grants access to another SID";
    case PrivacyFault::MissingPrincipal:
      return "current-user file DACL is missing a required principal";
  }
  return {};
}

// The private-file test of an open handle.
Status check_private(const UserFile& file, std::string_view sid) {
  QN_TRY(auto facts, file.facts().context("failed to inspect private file metadata"));
  if (facts.directory || facts.link || !facts.disk_file) return Error("current-user file is not an ordinary file");
  if (facts.owner_sid != sid) return Error("current-user file owner or DACL is invalid");
  if (facts.privacy != PrivacyFault::None) return Error(std::string(privacy_failure(facts.privacy)));
  return {};
}

Result<UserFile> open_private(const fs::path& path, Disposition disposition, std::string_view failure) {
  QN_TRY(std::string sid, platform::process_user_sid());
  QN_TRY(UserFile file, UserFile::open(path, disposition, true).context(std::string(failure)));
  QN_CHECK(check_private(file, sid));
  return file;
}

struct RootFacts {
  bool owned = false;
};

// Opens the object itself for inspection and tells whether the user owns it.
Result<RootFacts> inspect_owner(const fs::path& path, bool expect_directory, std::string_view sid) {
  QN_TRY(UserFile handle,
         UserFile::inspect(path).context(fmt::format("failed to open {}", debug_quoted(path.string()))));
  QN_TRY(auto facts, handle.facts().context(fmt::format("failed to inspect {}", debug_quoted(path.string()))));
  if (facts.link || facts.directory != expect_directory) {
    return Error(fmt::format("{} is not the kind of object the owner repair expects", debug_quoted(path.string())));
  }
  return RootFacts{facts.owner_sid == sid};
}

Status set_root_owner(const fs::path& root, std::string_view sid) {
  return platform::set_path_owner(root, sid).context("failed to set the application data root owner");
}

// Entry names of a folder, in listing order.
Result<std::vector<std::string>> entry_names(const fs::path& dir, std::string_view failure,
                                             std::string_view entry_failure) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return os_failure(std::string(failure), ec);
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return os_failure(std::string(entry_failure), ec);
    names.push_back(it->path().filename().string());
  }
  if (ec) return os_failure(std::string(entry_failure), ec);
  return names;
}

bool is_state_file(std::string_view name) {
  for (auto state : kStateFiles) {
    if (name == state) return true;
  }
  return false;
}

Status move_entries_in(const fs::path& stale, const fs::path& root) {
  QN_TRY(auto names, entry_names(stale, "failed to read the stale application data root",
                                 "failed to read a stale application data root entry"));
  for (const auto& name : names) {
    if (is_state_file(name)) continue;
    std::error_code ec;
    fs::rename(stale / name, root / name, ec);
    if (ec) return os_failure(fmt::format("failed to move {} into the recreated root", debug_quoted(name)), ec);
  }
  return {};
}

Status fill_new_root(const fs::path& root, const fs::path& stale, std::string_view sid) {
  QN_TRY(auto facts, inspect_owner(root, true, sid));
  if (!facts.owned) QN_CHECK(set_root_owner(root, sid));
  return move_entries_in(stale, root);
}

// Puts everything back under the old name after a failed rebuild.
Status roll_back(const fs::path& root, const fs::path& stale) {
  QN_TRY(auto names, entry_names(root, "failed to read the partially rebuilt root",
                                 "failed to read a partially rebuilt root entry"));
  std::error_code ec;
  for (const auto& name : names) {
    fs::rename(root / name, stale / name, ec);
    if (ec) return os_failure(fmt::format("failed to put {} back", debug_quoted(name)), ec);
  }
  fs::remove(root, ec);
  if (ec) return os_failure("failed to remove the partially rebuilt root", ec);
  fs::rename(stale, root, ec);
  if (ec) return os_failure("failed to restore the application data root", ec);
  return {};
}

// Drops one state file unless it is the user's; a missing one is fine.
Status discard_if_foreign(const fs::path& root, std::string_view name, std::string_view sid) {
  fs::path path = root / name;
  auto facts = inspect_owner(path, false, sid);
  if (facts.ok() && facts->owned) return {};
  if (!facts.ok()) {
    if (has_code(facts.error(), platform::kErrorFileNotFound) || has_code(facts.error(), 3)) return {};
    // A lock that cannot even be inspected may be held by someone: keep it.
    if (name == kInstanceLockFile) return std::move(facts).error();
  }
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) return os_failure(fmt::format("failed to drop the stale {}", name), ec);
  QN_LOG_INFO(LogCategory::Setup, "已丢弃属于其它账户的 {}", name);
  return {};
}

Status discard_foreign_state_files(const fs::path& root, std::string_view sid) {
  for (auto name : kStateFiles) QN_CHECK(discard_if_foreign(root, name, sid));
  return {};
}

}  // namespace

Result<UserFile> open_owned_file(const fs::path& path) {
  return open_private(path, Disposition::OpenExisting, "failed to open private current-user file");
}

Result<UserFile> create_owned_file(const fs::path& path) {
  return open_private(path, Disposition::CreateNew, "failed to create private current-user file");
}

Result<UserFile> open_user_lock(const fs::path& path) {
  QN_TRY(std::string sid, platform::process_user_sid());
  QN_TRY(UserFile file, UserFile::open(path, Disposition::OpenAlways, false, platform::Sharing::ReadWrite)
                            .context("failed to open current-user lock file"));
  QN_TRY(auto facts, file.facts().context("failed to inspect current-user lock file"));
  if (facts.directory || facts.link || !facts.disk_file || facts.links != 1) {
    return Error("current-user lock is not an ordinary, single-link file");
  }
  if (facts.owner_sid != sid) return Error("current-user lock belongs to a different Windows user");
  QN_CHECK(file.restrict_to_owner());
  QN_CHECK(check_private(file, sid));
  return file;
}

Status rebuild_data_root(const fs::path& root, std::string_view sid) {
  if (!root.has_parent_path()) return Error("application data root has no parent");
  if (!root.has_filename()) return Error("application data root has no name");
  fs::path stale = root.parent_path() / fmt::format("{}.stale-{}", root.filename().string(), ::getpid());
  std::error_code ec;
  fs::rename(root, stale, ec);
  if (ec) return os_failure("failed to set the application data root aside", ec);
  if (Status created = dirs::create_private_dirs(root); !created.ok()) {
    std::error_code ignored;
    fs::rename(stale, root, ignored);
    return std::move(created).error().context("failed to recreate the application data root");
  }
  Status filled = fill_new_root(root, stale, sid);
  if (!filled.ok()) {
    QN_CHECK(roll_back(root, stale));
    return filled;
  }
  fs::remove_all(stale, ec);
  if (ec) QN_LOG_WARN(LogCategory::Setup, "旧数据目录 {} 未能清理: {}", debug_quoted(stale.string()), ec.message());
  QN_LOG_INFO(LogCategory::Setup, "已重建应用数据目录");
  return {};
}

Status repair_data_root_owner(const fs::path& data_root) {
  QN_CHECK(
      dirs::create_private_dirs(data_root).context("failed to create the application data root before owner repair"));
  std::error_code ec;
  fs::path root = fs::canonical(data_root, ec);
  if (ec) return os_failure("failed to canonicalize the application data root", ec);
  QN_TRY(std::string sid, platform::process_user_sid());
  QN_TRY(auto facts, inspect_owner(root, true, sid));
  if (!facts.owned) {
    QN_LOG_WARN(LogCategory::Setup, "应用数据目录 {} 的所有者不是当前用户，尝试接管", debug_quoted(root.string()));
    Status taken = set_root_owner(root, sid);
    if (taken.ok()) {
      QN_LOG_INFO(LogCategory::Setup, "已接管应用数据目录所有权");
    } else if (has_code(taken.error(), platform::kErrorAccessDenied)) {
      QN_LOG_WARN(LogCategory::Setup, "接管所有权被拒绝，改为重建目录: {:#}", taken.error());
      QN_CHECK(rebuild_data_root(root, sid));
    } else {
      return taken;
    }
  }
  return discard_foreign_state_files(root, sid);
}

}  // namespace owner_identity
