/*
 * Reads the manual proxy and the automatic configuration address from the Windows Internet
 * settings and serves each as a command. A command's task hands its reader to answer, which turns
 * a value into a resolve and an error into a CommandFailure. The record tables name the fields of
 * the two result types.
 */
#include "cmd/system_proxy_queries.hpp"

#include <fmt/format.h>

#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "core/sysopt/sysopt.hpp"
#include "ipc/builtin_types.hpp"
#include "sysproxy/internet_settings.hpp"
#include "sysproxy/sysproxy.hpp"

namespace cmd {
namespace {

constexpr std::string_view kModule = "app_lib::cmd::network";

template <class T>
runtime::Task<ipc::Answer> answer(runtime::Task<Result<T>> read) {
  Result<T> value = co_await std::move(read);
  // Sends the error's chain() as the failure, not just its message.
  if (!value.ok()) co_return ipc::reject_with(CommandFailure::from_display(value.error().chain()));
  co_return ipc::resolve_with(*value);
}

runtime::Task<ipc::Answer> sys_proxy(const ipc::CallArgs&) { co_return co_await answer(get_sys_proxy()); }
runtime::Task<ipc::Answer> auto_proxy(const ipc::CallArgs&) { co_return co_await answer(get_auto_proxy()); }

template <class T>
ipc::CommandBody body(ipc::TaskBody run) {
  return ipc::CommandBody{std::move(run), [](declare::TypeRegistry& r) {
                            // T has to be the type the task resolves with: TaskBody does not carry
                            // it, so the compiler cannot notice a mismatch.
                            return ipc::SignatureTypes{{}, ipc::result_or_failure(r, r.reference_of<T>())};
                          }};
}

}  // namespace

const record::Table<SystemProxy>& SystemProxy::record_table() {
  using record::field;
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const record::Table<SystemProxy> table{
      {.name = "SystemProxy", .module_path = kModule},
      {field<&SystemProxy::enable>("enable"), field<&SystemProxy::server>("server"),
       field<&SystemProxy::bypass>("bypass")}};
  return table;
}

const record::Table<AutoProxy>& AutoProxy::record_table() {
  using record::field;
  static const record::Table<AutoProxy> table{{.name = "AutoProxy", .module_path = kModule},
                                              {field<&AutoProxy::enable>("enable"), field<&AutoProxy::url>("url")}};
  return table;
}

void add_system_proxy_queries(BodyMap& bodies) {
  bodies.emplace("get_sys_proxy", body<SystemProxy>(ipc::TaskBody(&sys_proxy)));
  bodies.emplace("get_auto_proxy", body<AutoProxy>(ipc::TaskBody(&auto_proxy)));
}

runtime::Task<Result<SystemProxy>> get_sys_proxy() {
  co_await sysopt::Sysopt::global().wait_guard_stopped();
  QN_CO_TRY(sysproxy::Sysproxy current, sysproxy::Sysproxy::read_registry());
  co_return SystemProxy{current.enable, fmt::format("{}:{}", current.host, current.port), current.bypass};
}

runtime::Task<Result<AutoProxy>> get_auto_proxy() {
  co_await sysopt::Sysopt::global().wait_guard_stopped();
  QN_CO_TRY(platform::registry::Key key, sysproxy::windows::open_internet_settings());
  auto url = sysproxy::windows::read_text(key, "AutoConfigURL");
  // A value that cannot be read counts as automatic configuration being off, not as an error.
  if (!url.ok()) co_return AutoProxy{};
  co_return AutoProxy{true, std::move(url).value()};
}

}  // namespace cmd
