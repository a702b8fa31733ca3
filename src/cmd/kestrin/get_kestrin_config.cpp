// get_kestrin_config: the committed settings; a patch still running is not
// visible here.
#include "cmd/bodies.hpp"
#include "config/config.hpp"
#include "config/kestrin/kestrin.hpp"
#include "ipc/builtin_types.hpp"

namespace cmd::kestrin {
namespace {

runtime::Task<ipc::Answer> get_kestrin_config(const ipc::CallArgs&) {
  Draft<IKestrin> settings = co_await Config::kestrin();
  Draft<IKestrin>::Snapshot committed = settings.committed();
  co_return ipc::resolve_with(*committed);
}

}  // namespace

void add_get_kestrin_config(BodyMap& bodies) {
  bodies.emplace("get_kestrin_config",
                 ipc::CommandBody{ipc::TaskBody(&get_kestrin_config), [](declare::TypeRegistry& r) {
                                    return ipc::SignatureTypes{{}, ipc::result_or_text(r, r.reference_of<IKestrin>())};
                                  }});
}

}  // namespace cmd::kestrin
