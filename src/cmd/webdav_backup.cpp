// The WebDAV backup commands: the server settings, and the listing,
// creation, deletion and restore of remote archives.
#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "feat/backup/webdav_backup.hpp"
#include "ipc/builtin_types.hpp"

namespace cmd {
namespace {

ipc::Answer general(const Status& status) {
  if (!status.ok()) return ipc::reject_with(CommandFailure::from_general_error(status.error()));
  return ipc::resolve_null();
}

runtime::Task<ipc::Answer> save_webdav_config(const ipc::CallArgs& args) {
  Result<std::string> url = args.value<std::string>("url");
  if (!url.ok()) co_return ipc::reject_with(url.error().message());
  Result<std::string> username = args.value<std::string>("username");
  if (!username.ok()) co_return ipc::reject_with(username.error().message());
  Result<std::string> password = args.value<std::string>("password");
  if (!password.ok()) co_return ipc::reject_with(password.error().message());
  co_return general(
      co_await feat::backup::save_webdav_config(std::move(*url), std::move(*username), std::move(*password)));
}

runtime::Task<ipc::Answer> list_webdav_backup(const ipc::CallArgs&) {
  auto files = co_await feat::backup::list_webdav_backup();
  if (!files.ok()) co_return ipc::reject_with(CommandFailure::from_general_error(files.error()));
  co_return ipc::resolve_with(*files);
}

runtime::Task<ipc::Answer> create_webdav_backup(const ipc::CallArgs&) {
  co_return general(co_await feat::backup::create_backup_and_upload_webdav());
}

runtime::Task<ipc::Answer> delete_webdav_backup(const ipc::CallArgs& args) {
  Result<std::string> filename = args.value<std::string>("filename");
  if (!filename.ok()) co_return ipc::reject_with(filename.error().message());
  co_return general(co_await feat::backup::delete_webdav_backup(std::move(*filename)));
}

runtime::Task<ipc::Answer> restore_webdav_backup(const ipc::CallArgs& args) {
  Result<std::string> filename = args.value<std::string>("filename");
  if (!filename.ok()) co_return ipc::reject_with(filename.error().message());
  Status restored = co_await feat::backup::restore_webdav_backup(std::move(*filename));
  if (!restored.ok()) co_return ipc::reject_with(CommandFailure::from_error(restored.error()));
  co_return ipc::resolve_null();
}

ipc::SignatureTypes null_result(declare::TypeRegistry& r, std::size_t text_arguments) {
  std::vector<declare::DataType> arguments;
  for (std::size_t i = 0; i < text_arguments; ++i) arguments.push_back(ipc::text_of(r));
  return ipc::SignatureTypes{std::move(arguments), ipc::result_or_failure(r, declare::unit())};
}

}  // namespace

void add_webdav_backup(BodyMap& bodies) {
  bodies.emplace("create_webdav_backup", ipc::CommandBody{ipc::TaskBody(&create_webdav_backup),
                                                          [](declare::TypeRegistry& r) { return null_result(r, 0); }});
  bodies.emplace("save_webdav_config", ipc::CommandBody{ipc::TaskBody(&save_webdav_config),
                                                        [](declare::TypeRegistry& r) { return null_result(r, 3); }});
  bodies.emplace(
      "list_webdav_backup",
      ipc::CommandBody{ipc::TaskBody(&list_webdav_backup), [](declare::TypeRegistry& r) {
                         return ipc::SignatureTypes{
                             {}, ipc::result_or_failure(r, declare::list(r.reference_of<feat::backup::WebDavFile>()))};
                       }});
  bodies.emplace("delete_webdav_backup", ipc::CommandBody{ipc::TaskBody(&delete_webdav_backup),
                                                          [](declare::TypeRegistry& r) { return null_result(r, 1); }});
  bodies.emplace("restore_webdav_backup", ipc::CommandBody{ipc::TaskBody(&restore_webdav_backup),
                                                           [](declare::TypeRegistry& r) { return null_result(r, 1); }});
}

}  // namespace cmd
