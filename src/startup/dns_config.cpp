#include "config/dns_config.hpp"
#include "startup/init.hpp"
#include "utils/dirs.hpp"

namespace init {

runtime::Task<Status> init_dns_config() {
  QN_CO_TRY(std::filesystem::path home, dirs::app_home_dir());
  auto creating = dns::create_default_dns_config(std::move(home));
  co_return co_await std::move(creating);
}

}  // namespace init
