#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/tests/client_process.hpp"

// The client's data home on the generated large subscription, for the
// memory benchmarks.
//   app_testing::ClientHome client;
//   bench_memory::seed(client, bench_memory::local_profile(3000), "start_page: /proxies\n");
namespace bench_memory {

// The subscription of `proxies` proxies with the addresses its groups check
// and its rule sets come from pointed at `origin` (by default a closed port
// on loopback), so nothing leaves the machine.
std::string local_profile(std::size_t proxies, std::string_view origin = "http://127.0.0.1:9/");

// The profile as the current one, the client's ports free ones (the mixed
// port `mixed` when given), and `settings` added to its settings file.
void seed(app_testing::ClientHome& client, const std::string& profile, std::string_view settings = {},
          std::uint16_t mixed = 0);

}  // namespace bench_memory
