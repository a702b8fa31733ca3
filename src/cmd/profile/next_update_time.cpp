// get_next_update_time: when the profile timer updates a profile next.
#include "cmd/bodies.hpp"
#include "core/timer/timer.hpp"
#include "declare/registry.hpp"
#include "ipc/builtin_types.hpp"

namespace cmd::profile {
namespace {

runtime::Task<ipc::Answer> next_update_time(const ipc::CallArgs& args) {
  Result<std::string> uid = args.value<std::string>("uid");
  if (!uid.ok()) co_return ipc::reject_with(uid.error().message());
  std::optional<std::int64_t> at = co_await timer::Timer::global().next_update_time(std::move(*uid));
  co_return ipc::resolve_with(at);
}

}  // namespace

void add_next_update_time(BodyMap& bodies) {
  bodies.emplace("get_next_update_time",
                 ipc::CommandBody{
                     ipc::TaskBody(&next_update_time), [](declare::TypeRegistry& r) {
                       return ipc::SignatureTypes{{ipc::text_of(r)}, declare::shape_of<std::optional<std::int64_t>>(r)};
                     }});
}

}  // namespace cmd::profile
