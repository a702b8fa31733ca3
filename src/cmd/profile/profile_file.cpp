// read_profile_file and view_profile: the text of an item's file for the
// editor, and the file opened in the desktop's program for its type.
#include <filesystem>

#include <fmt/format.h>

#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "cmd/profile/signatures.hpp"
#include "config/config.hpp"
#include "config/profiles/file_name.hpp"
#include "ipc/builtin_types.hpp"
#include "platform/open_file.hpp"

namespace cmd::profile {
namespace {

constexpr std::string_view kReadCode = "PROFILE_READ_FAILED";
constexpr std::string_view kOpenCode = "PROFILE_OPEN_FAILED";

// The file name of the item in the latest list.
runtime::Task<Result<std::optional<TriStr>>> file_of(std::string uid) {
  ProfilesLayer::Snapshot list = (co_await Config::profiles()).latest();
  QN_CO_TRY(const PrfItem* item, list->get_item(uid));
  co_return item->file;
}

// Only profile documents and scripts go to the desktop's opener, never a
// program or anything else it would run.
bool may_open(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  return extension == ".yaml" || extension == ".yml" || extension == ".js";
}

runtime::Task<ipc::Answer> read_profile_file(const ipc::CallArgs& args) {
  Result<std::string> uid = args.value<std::string>("index");
  if (!uid.ok()) co_return ipc::reject_with(uid.error().message());
  Result<std::optional<TriStr>> file = co_await file_of(*uid);
  if (!file.ok()) co_return ipc::reject_with(CommandFailure::coded_general_error(kReadCode, file.error()));
  if (*file) {
    Result<std::filesystem::path> path = profiles::profile_file_path((*file)->view());
    if (!path.ok()) co_return ipc::reject_with(CommandFailure::coded_fmt(kReadCode, path.error().chain()));
    std::error_code ec;
    const bool exists = std::filesystem::exists(*path, ec);
    if (ec) {
      co_return ipc::reject_with(CommandFailure::coded_fmt(
          kReadCode, fmt::format("failed to check profile file \"{}\": {}", path->string(), ec.message())));
    }
    if (!exists) co_return ipc::resolve_with(std::string());
  }
  Result<std::string> text = co_await PrfItem::read_file(std::move(*file));
  if (!text.ok()) co_return ipc::reject_with(CommandFailure::coded_fmt(kReadCode, text.error().chain()));
  co_return ipc::resolve_with(*text);
}

runtime::Task<ipc::Answer> view_profile(const ipc::CallArgs& args) {
  Result<std::string> uid = args.value<std::string>("index");
  if (!uid.ok()) co_return ipc::reject_with(uid.error().message());
  Result<std::optional<TriStr>> file = co_await file_of(*uid);
  if (!file.ok()) co_return ipc::reject_with(CommandFailure::coded_general_error(kOpenCode, file.error()));
  if (!*file) co_return ipc::reject_with(CommandFailure::coded_str(kOpenCode, "the file field is null"));
  Result<std::filesystem::path> path = profiles::profile_file_path((*file)->view());
  if (!path.ok()) co_return ipc::reject_with(CommandFailure::coded_fmt(kOpenCode, path.error().chain()));
  std::error_code ec;
  const std::filesystem::file_status metadata = std::filesystem::status(*path, ec);
  if (ec || !std::filesystem::exists(metadata)) {
    co_return ipc::reject_with(
        CommandFailure::coded_string(kOpenCode, fmt::format("file not found \"{}\"", path->string())));
  }
  if (!may_open(*path)) {
    co_return ipc::reject_with(CommandFailure::coded_string(
        kOpenCode, fmt::format("only .yaml, .yml and .js files are opened: \"{}\"", path->string())));
  }
  if (Status opened = platform::open_file(*path); !opened.ok()) {
    co_return ipc::reject_with(CommandFailure::coded_fmt(kOpenCode, opened.error().chain()));
  }
  co_return ipc::resolve_null();
}

declare::DataType text_or_failure(declare::TypeRegistry& r) { return ipc::result_or_failure(r, ipc::text_of(r)); }

}  // namespace

void add_profile_file(BodyMap& bodies) {
  bodies.emplace("read_profile_file",
                 ipc::CommandBody{ipc::TaskBody(&read_profile_file), [](declare::TypeRegistry& r) {
                                    return ipc::SignatureTypes{{ipc::text_of(r)}, text_or_failure(r)};
                                  }});
  bodies.emplace("view_profile", ipc::CommandBody{ipc::TaskBody(&view_profile), [](declare::TypeRegistry& r) {
                                                    return ipc::SignatureTypes{{ipc::text_of(r)}, null_or_failure(r)};
                                                  }});
}

}  // namespace cmd::profile
