#include "cmd/system_proxy_queries.hpp"

#include <fmt/format.h>

#include "core/sysopt/sysopt.hpp"
#include "sysproxy/internet_settings.hpp"
#include "sysproxy/sysproxy.hpp"

namespace cmd {

runtime::Task<Result<SystemProxy>> get_sys_proxy() {
  co_await sysopt::Sysopt::global().wait_guard_stopped();
  QN_CO_TRY(sysproxy::Sysproxy current, sysproxy::Sysproxy::read_registry());
  co_return SystemProxy{current.enable, fmt::format("{}:{}", current.host, current.port), current.bypass};
}

runtime::Task<Result<AutoProxy>> get_auto_proxy() {
  co_await sysopt::Sysopt::global().wait_guard_stopped();
  QN_CO_TRY(platform::registry::Key key, sysproxy::windows::open_internet_settings());
  auto url = sysproxy::windows::read_text(key, "AutoConfigURL");
  if (!url.ok()) co_return AutoProxy{};
  co_return AutoProxy{true, std::move(url).value()};
}

}  // namespace cmd
