#include "utils/network/testing/system_proxy.hpp"

#include <cstdlib>

#include "platform/registry.hpp"

namespace network::testing {

void set_system_proxy(std::uint32_t enable, std::string server, std::string bypass) {
  using namespace platform::registry;
  auto key = Key::create(Root::CurrentUser, R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Internet Settings)",
                         Access::QueryAndSet);
  if (!key.ok() || !key->set_value("ProxyEnable", Value::dword(enable)).ok() ||
      !key->set_value("ProxyServer", Value::sz(std::move(server))).ok() ||
      !key->set_value("ProxyOverride", Value::sz(std::move(bypass))).ok()) {
    std::abort();
  }
}

}  // namespace network::testing
