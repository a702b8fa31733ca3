// get_clash_info and get_clash_mode: read from the core template's
// committed record, never from an open draft and never from the core. The
// controller secret is answered, never logged.
#include "cmd/bodies.hpp"
#include "config/config.hpp"
#include "ipc/builtin_types.hpp"

namespace cmd {
namespace {

runtime::Task<Draft<IClashTemp>::Snapshot> committed_template() { co_return (co_await Config::clash()).committed(); }

runtime::Task<ipc::Answer> clash_info(const ipc::CallArgs&) {
  const Draft<IClashTemp>::Snapshot record = co_await committed_template();
  co_return ipc::resolve_with(IClashTemp::get_client_info(*record));
}

runtime::Task<ipc::Answer> clash_mode(const ipc::CallArgs&) {
  const Draft<IClashTemp>::Snapshot record = co_await committed_template();
  const yaml::YamlValue* mode = record->mapping.find("mode");
  if (!mode || !mode->is_string()) co_return ipc::resolve_null();
  co_return ipc::resolve_with(std::string(mode->as_str()));
}

}  // namespace

void add_clash_queries(BodyMap& bodies) {
  bodies.emplace("get_clash_info",
                 ipc::CommandBody{ipc::TaskBody(&clash_info), [](declare::TypeRegistry& r) {
                                    return ipc::SignatureTypes{{}, ipc::result_or_text(r, r.reference_of<ClashInfo>())};
                                  }});
  bodies.emplace(
      "get_clash_mode",
      ipc::CommandBody{ipc::TaskBody(&clash_mode), [](declare::TypeRegistry& r) {
                         return ipc::SignatureTypes{{}, ipc::result_or_text(r, declare::nullable(ipc::text_of(r)))};
                       }});
}

}  // namespace cmd
