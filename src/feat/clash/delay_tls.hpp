#pragma once

#include <boost/asio/ssl/context.hpp>

namespace clash {

// The delay tests' TLS client configuration: the compiled-in public roots,
// TLS 1.2 and 1.3, no client certificate. Built by the first caller, then
// shared read-only.
boost::asio::ssl::context& delay_tls_context();

}  // namespace clash
