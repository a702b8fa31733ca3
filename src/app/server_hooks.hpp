#pragma once

#include <memory>

#include "app/desktop.hpp"
#include "startup/local_server.hpp"

namespace app {

// The local server's view of the client: the PAC settings, the mixed port
// in effect and the main window.
std::shared_ptr<server::ServerHooks> make_server_hooks(std::shared_ptr<Desktop> desktop);

}  // namespace app
