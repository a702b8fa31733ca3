// The local backup commands: listing, creation, export, import, restore and
// deletion of the archives in the local backup folder.
#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "feat/backup/local_backup.hpp"
#include "feat/backup/restore.hpp"
#include "ipc/builtin_types.hpp"

namespace cmd {
namespace {

// Turns a status that carries no value into an answer: null on success, else a CommandFailure made
// from the general error. Commands that resolve with a value build their answers themselves.
ipc::Answer general(const Status& status) {
  if (!status.ok()) return ipc::reject_with(CommandFailure::from_general_error(status.error()));
  return ipc::resolve_null();
}

runtime::Task<ipc::Answer> list_local_backup(const ipc::CallArgs&) {
  auto files = co_await feat::backup::list_local_backup();
  if (!files.ok()) co_return ipc::reject_with(CommandFailure::from_general_error(files.error()));
  co_return ipc::resolve_with(*files);
}

runtime::Task<ipc::Answer> create_local_backup(const ipc::CallArgs&) {
  co_return general(co_await feat::backup::create_local_backup());
}

// The arguments are decoded in order, so when both are bad only the filename's message is
// reported. The export starts only after both have decoded.
runtime::Task<ipc::Answer> export_local_backup(const ipc::CallArgs& args) {
  Result<std::string> filename = args.value<std::string>("filename");
  if (!filename.ok()) co_return ipc::reject_with(filename.error().message());
  Result<std::string> destination = args.value<std::string>("destination");
  if (!destination.ok()) co_return ipc::reject_with(destination.error().message());
  co_return general(co_await feat::backup::export_local_backup(std::move(*filename), std::move(*destination)));
}

// Resolves with the name that the import returns, not with null, which is why its signature below
// declares a text result.
runtime::Task<ipc::Answer> import_local_backup(const ipc::CallArgs& args) {
  Result<std::string> source = args.value<std::string>("source");
  if (!source.ok()) co_return ipc::reject_with(source.error().message());
  Result<std::string> name = co_await feat::backup::import_local_backup(std::move(*source));
  if (!name.ok()) co_return ipc::reject_with(CommandFailure::from_general_error(name.error()));
  co_return ipc::resolve_with(*name);
}

runtime::Task<ipc::Answer> restore_local_backup(const ipc::CallArgs& args) {
  Result<std::string> filename = args.value<std::string>("filename");
  if (!filename.ok()) co_return ipc::reject_with(filename.error().message());
  // A name that fails this test is rejected before the restore starts. That failure is built with
  // from_general_error, while a failure of the restore itself is built with from_error, so this
  // body cannot end in general() as its neighbours do.
  if (!feat::backup::is_plain_backup_name(*filename)) {
    co_return ipc::reject_with(CommandFailure::from_general_error(feat::backup::invalid_backup_name()));
  }
  Status restored = co_await feat::backup::restore_local_backup(std::move(*filename));
  if (!restored.ok()) co_return ipc::reject_with(CommandFailure::from_error(restored.error()));
  co_return ipc::resolve_null();
}

runtime::Task<ipc::Answer> delete_local_backup(const ipc::CallArgs& args) {
  Result<std::string> filename = args.value<std::string>("filename");
  if (!filename.ok()) co_return ipc::reject_with(filename.error().message());
  co_return general(co_await feat::backup::delete_local_backup(std::move(*filename)));
}

// The signature of a command that takes nothing and gives no value; declare::unit() stands for the
// null that general() resolves with.
ipc::SignatureTypes no_arguments_null(declare::TypeRegistry& r) {
  return ipc::SignatureTypes{{}, ipc::result_or_failure(r, declare::unit())};
}

}  // namespace

// Each entry pairs a body with a function that declares its argument and result types. The
// arguments are listed by position and without names, in the order in which the body reads them,
// and nothing here checks one against the other.
void add_local_backup(BodyMap& bodies) {
  bodies.emplace(
      "list_local_backup",
      ipc::CommandBody{ipc::TaskBody(&list_local_backup), [](declare::TypeRegistry& r) {
                         return ipc::SignatureTypes{
                             {},
                             ipc::result_or_failure(r, declare::list(r.reference_of<feat::backup::LocalBackupFile>()))};
                       }});
  bodies.emplace("create_local_backup", ipc::CommandBody{ipc::TaskBody(&create_local_backup), &no_arguments_null});
  bodies.emplace(
      "export_local_backup",
      ipc::CommandBody{
          ipc::TaskBody(&export_local_backup), [](declare::TypeRegistry& r) {
            // Two texts, for filename and then destination.
            return ipc::SignatureTypes{{ipc::text_of(r), ipc::text_of(r)}, ipc::result_or_failure(r, declare::unit())};
          }});
  bodies.emplace(
      "import_local_backup",
      ipc::CommandBody{ipc::TaskBody(&import_local_backup), [](declare::TypeRegistry& r) {
                         return ipc::SignatureTypes{{ipc::text_of(r)}, ipc::result_or_failure(r, ipc::text_of(r))};
                       }});
  // Restore and delete both take one text and give null or a failure, so one loop registers them.
  // The braced list needs both pairs to be of one type, which holds because the names decay to
  // const char* and the two bodies have the same function type.
  for (auto [name, body] : {std::pair{"restore_local_backup", &restore_local_backup},
                            std::pair{"delete_local_backup", &delete_local_backup}}) {
    bodies.emplace(
        name,
        ipc::CommandBody{ipc::TaskBody(body), [](declare::TypeRegistry& r) {
                           return ipc::SignatureTypes{{ipc::text_of(r)}, ipc::result_or_failure(r, declare::unit())};
                         }});
  }
}

}  // namespace cmd
