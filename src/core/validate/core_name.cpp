/*
 * Looks the name up afresh on each call, so a changed setting counts at once.
 */
#include "core/validate/core_name.hpp"

#include "config/config.hpp"

namespace validate {

runtime::Task<std::string> current_core_name() {
  Draft<IKestrin> settings = co_await Config::kestrin();
  co_return std::string(IKestrin::clash_core_or_default(*settings.latest()));
}

}  // namespace validate
