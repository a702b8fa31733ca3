// get_profiles: the committed profile list as the front end reads it;
// uncommitted edits are never shown.
#include "cmd/bodies.hpp"
#include "config/config.hpp"
#include "config/profiles/profile_records.hpp"
#include "ipc/builtin_types.hpp"

namespace cmd::profile {
namespace {

runtime::Task<ipc::Answer> get_profiles(const ipc::CallArgs&) {
  ProfilesLayer layer = co_await Config::profiles();
  const ProfilesLayer::Snapshot committed = layer.committed();
  co_return ipc::resolve_json(IProfiles::to_json_text(*committed));
}

}  // namespace

void add_get_profiles(BodyMap& bodies) {
  bodies.emplace("get_profiles",
                 ipc::CommandBody{ipc::TaskBody(&get_profiles), [](declare::TypeRegistry& r) {
                                    return ipc::SignatureTypes{{}, ipc::result_or_text(r, r.reference_of<IProfiles>())};
                                  }});
}

}  // namespace cmd::profile
