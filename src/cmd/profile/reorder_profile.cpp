// reorder_profile: moves one profile to the place of another and saves the
// list; a uid that names no profile moves nothing and writes nothing.
#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "cmd/profile/signatures.hpp"
#include "config/config.hpp"
#include "config/profiles/store.hpp"
#include "draft/draft_errors.hpp"
#include "ipc/builtin_types.hpp"
#include "logging/log.hpp"

namespace cmd::profile {
namespace {

constexpr std::string_view kLogModule = "app_lib::cmd::profile";
constexpr std::string_view kCode = "PROFILE_REORDER_FAILED";
using logging::LogCategory;

runtime::Task<Status> reorder(std::string active, std::string over) {
  ProfilesLayer layer = co_await Config::profiles();
  auto step = [active, over](IProfiles& copy) -> runtime::Task<Status> {
    if (!copy.reorder(active, over)) co_return Status{};
    co_return co_await IProfiles::save_file(copy);
  };
  Status result = co_await layer.modify_committed(std::move(step));
  // The file may hold the refused order: make it match memory again.
  if (!result.ok() && result.error().is<OptimisticLockError>()) co_await profiles::write_back_committed(layer);
  co_return result;
}

runtime::Task<ipc::Answer> reorder_profile(const ipc::CallArgs& args) {
  Result<std::string> active = args.value<std::string>("activeId");
  if (!active.ok()) co_return ipc::reject_with(active.error().message());
  Result<std::string> over = args.value<std::string>("overId");
  if (!over.ok()) co_return ipc::reject_with(over.error().message());

  Status moved = co_await reorder(*active, *over);
  if (!moved.ok()) {
    QN_LOG_ERROR(LogCategory::Cmd, "重新排序配置文件失败: {} -> {}: {:#}", *active, *over, moved.error());
    co_return ipc::reject_with(CommandFailure::coded_general_error(kCode, moved.error()));
  }
  QN_LOG_INFO(LogCategory::Cmd, "重新排序配置文件: {} -> {}", *active, *over);
  co_return ipc::resolve_null();
}

}  // namespace

void add_reorder_profile(BodyMap& bodies) {
  bodies.emplace("reorder_profile",
                 ipc::CommandBody{ipc::TaskBody(&reorder_profile), [](declare::TypeRegistry& r) {
                                    return ipc::SignatureTypes{{ipc::text_of(r), ipc::text_of(r)}, null_or_failure(r)};
                                  }});
}

}  // namespace cmd::profile
