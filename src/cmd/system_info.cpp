// The system-information plugin's three commands: synchronous, reading the
// plugin's state that start-up manages; a failure is its plain text.
#include "cmd/bodies.hpp"
#include "core/runstate/running_mode.hpp"
#include "ipc/builtin_types.hpp"
#include "platform/desktop_shell.hpp"
#include "system-info/system_info.hpp"

namespace cmd {
namespace {

using declare::DataType;
using declare::TypeRegistry;
using ipc::Answer;
using ipc::CallArgs;

// Rejects with the bare message as a JSON string, not with an object that has a detail field.
Answer text_failure(const Error& error) { return ipc::reject_with(error.message()); }

Answer system_info(const CallArgs& args) {
  // The lookup fails until a PlatformState has been put under management. The name given here
  // appears in that failure's text, so changing it changes what the front end sees.
  auto state = args.state<sysinfo::PlatformState>("state");
  if (!state.ok()) return text_failure(state.error());
  return ipc::resolve_with((*state)->system_info());
}

Answer app_uptime(const CallArgs& args) {
  auto state = args.state<sysinfo::PlatformState>("state");
  if (!state.ok()) return text_failure(state.error());
  // Decimal digits are already valid JSON, so the number goes out unquoted; it is declared as U128
  // below.
  return ipc::resolve_json(std::to_string((*state)->uptime_ms()));
}

Answer export_diagnostic_info(const CallArgs& args) {
  auto state = args.state<sysinfo::PlatformState>("state");
  if (!state.ok()) return text_failure(state.error());
  // The running mode is passed in at call time, so the text shows the mode of this moment.
  std::string text = (*state)->diagnostic_text(runstate::mode_name(runstate::running_mode()));
  // The text itself is not returned: success is null, and a failed clipboard write rejects the
  // command.
  Status copied = platform::set_clipboard_text(text);
  if (!copied.ok()) return text_failure(copied.error());
  return ipc::resolve_null();
}

void add(BodyMap& bodies, std::string_view name, Answer (*body)(const CallArgs&), DataType (*result)(TypeRegistry&)) {
  // The function pointer is captured by value, because the lambda is stored in the map and
  // outlives this call.
  bodies.emplace(name, ipc::CommandBody{ipc::PlainBody(body), [result](TypeRegistry& r) {
                                          return ipc::SignatureTypes{{}, result(r)};
                                        }});
}

}  // namespace

void add_system_info(BodyMap& bodies) {
  add(bodies, "get_system_info", &system_info, [](TypeRegistry& r) { return r.reference_of<sysinfo::SystemInfo>(); });
  add(bodies, "get_app_uptime", &app_uptime,
      [](TypeRegistry&) { return declare::primitive(declare::Primitive::U128); });
  add(bodies, "export_diagnostic_info", &export_diagnostic_info,
      [](TypeRegistry& r) { return ipc::result_or_text(r, declare::unit()); });
}

}  // namespace cmd
