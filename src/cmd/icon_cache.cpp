// download_icon_cache and copy_icon_file: downloaded icons kept in the
// icon cache, picked pictures copied into the icons folder.
#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "core/tray/icon_cache/icon_cache.hpp"
#include "ipc/builtin_types.hpp"

namespace cmd {
namespace {

ipc::Answer path_or_detail(const Result<std::string>& path) {
  if (!path.ok()) return ipc::reject_with(CommandFailure::from_general_error(path.error()));
  return ipc::resolve_with(*path);
}

runtime::Task<ipc::Answer> download_icon_cache(const ipc::CallArgs& args) {
  Result<std::string> url = args.value<std::string>("url");
  if (!url.ok()) co_return ipc::reject_with(url.error().message());
  Result<std::string> name = args.value<std::string>("name");
  if (!name.ok()) co_return ipc::reject_with(name.error().message());
  co_return path_or_detail(co_await icon::download_icon_cache(std::move(*url), std::move(*name)));
}

runtime::Task<ipc::Answer> copy_icon_file(const ipc::CallArgs& args) {
  Result<std::string> path = args.value<std::string>("path");
  if (!path.ok()) co_return ipc::reject_with(path.error().message());
  Result<icon::IconInfo> info = args.value<icon::IconInfo>("iconInfo");
  if (!info.ok()) co_return ipc::reject_with(info.error().message());
  co_return path_or_detail(co_await icon::copy_icon_file(std::move(*path), std::move(*info)));
}

}  // namespace

void add_icon_cache(BodyMap& bodies) {
  bodies.emplace(
      "download_icon_cache",
      ipc::CommandBody{
          ipc::TaskBody(&download_icon_cache), [](declare::TypeRegistry& r) {
            return ipc::SignatureTypes{{ipc::text_of(r), ipc::text_of(r)}, ipc::result_or_failure(r, ipc::text_of(r))};
          }});
  bodies.emplace("copy_icon_file", ipc::CommandBody{ipc::TaskBody(&copy_icon_file), [](declare::TypeRegistry& r) {
                                                      return ipc::SignatureTypes{
                                                          {ipc::text_of(r), declare::shape_of<icon::IconInfo>(r)},
                                                          ipc::result_or_failure(r, ipc::text_of(r))};
                                                    }});
}

}  // namespace cmd
