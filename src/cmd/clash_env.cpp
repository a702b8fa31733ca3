// copy_clash_env: the proxy snippet to the clipboard; a refusal answers its
// outermost message as the detail.
#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "cmd/profile/signatures.hpp"
#include "cmd/proxy_env.hpp"

namespace cmd {
namespace {

runtime::Task<ipc::Answer> copy_clash_env(const ipc::CallArgs&) {
  Status copied = co_await proxy::copy_clash_env();
  if (!copied.ok()) co_return ipc::reject_with(CommandFailure::from_display(copied.error().message()));
  co_return ipc::resolve_null();
}

}  // namespace

void add_copy_clash_env(BodyMap& bodies) {
  bodies.emplace("copy_clash_env", ipc::CommandBody{ipc::TaskBody(&copy_clash_env), [](declare::TypeRegistry& r) {
                                                      return ipc::SignatureTypes{{}, profile::null_or_failure(r)};
                                                    }});
}

}  // namespace cmd
