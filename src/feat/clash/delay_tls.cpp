/*
 * Builds a single TLS client context on first use and returns that same object afterwards. A
 * failed build throws, and the next caller tries again.
 */
#include "feat/clash/delay_tls.hpp"

#include <memory>
#include <stdexcept>

#include <openssl/ssl.h>

#include "utils/network/builtin_roots.hpp"

namespace clash {
namespace {

namespace ssl = boost::asio::ssl;

std::unique_ptr<ssl::context> build_context() {
  auto context = std::make_unique<ssl::context>(ssl::context::tls_client);
  SSL_CTX* native = context->native_handle();
  if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION) != 1) {
    throw std::logic_error("Failed to set TLS versions");
  }
  // The local pointer keeps the certificate text alive while OpenSSL parses it from the buffer.
  const std::shared_ptr<const std::string> roots = network::builtin_roots();
  boost::system::error_code ec;
  context->add_certificate_authority(boost::asio::buffer(*roots), ec);
  if (ec) throw std::logic_error("Failed to set TLS versions");
  // By default a TLS client completes the handshake even when the certificate check fails; with
  // verify_peer such a handshake fails.
  context->set_verify_mode(ssl::verify_peer);
  return context;
}

}  // namespace

ssl::context& delay_tls_context() {
  // Magic statics: exactly one caller builds it, the others wait for it.
  static const std::unique_ptr<ssl::context> context = build_context();
  return *context;
}

}  // namespace clash
