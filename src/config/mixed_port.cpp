#include "config/mixed_port.hpp"

#include "config/config.hpp"
#include "config/port_fallback.hpp"

namespace mixed_port {

runtime::Task<std::uint16_t> current_mixed_port() {
  if (port::has_mixed_port_fallback()) co_return port::mixed_port_fallback();
  Draft<IKestrin> settings = co_await Config::kestrin();
  if (auto own = settings.latest()->kestrin_mixed_port) co_return *own;
  Draft<IClashTemp> clash = co_await Config::clash();
  co_return IClashTemp::get_mixed_port(*clash.latest());
}

}  // namespace mixed_port
