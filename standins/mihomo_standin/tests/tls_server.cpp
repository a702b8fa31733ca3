/*
 * Runs a small HTTPS server on a loopback port for the tests. The constructor makes a key and
 * certificate, writes the certificate to the caller's file, starts the accept loop as a coroutine
 * and then starts the one thread that runs it. Each accepted connection gets its own coroutine,
 * which serves one request and closes. Since all coroutines run on that thread, they share the TLS
 * context and the acceptor without locks. The destructor stops the loop and joins the thread.
 */
#include "tls_server.hpp"

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace standin_test {
namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

namespace {

// Errors come back as the first tuple element instead of being thrown, so a client that drops the
// connection just ends its coroutine.
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

struct KeyAndCert {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
  std::unique_ptr<X509, decltype(&X509_free)> cert{nullptr, X509_free};
};

KeyAndCert self_signed() {
  KeyAndCert out;
  out.key.reset(EVP_EC_gen("P-256"));
  out.cert.reset(X509_new());
  X509* cert = out.cert.get();
  // The field counts from zero, so 2 means X.509 v3, the version that allows the extensions added
  // below.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Valid from a minute ago to an hour ahead, so a small clock difference doesn't make it "not yet
  // valid".
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, out.key.get());
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer equal to subject is what makes the certificate its own root.
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  for (auto [nid, value] :
       {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // X509_add_ext stores a copy, so the extension made here must still be freed.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes last because the signature covers every field and extension set above.
  if (!out.key || X509_sign(cert, out.key.get(), EVP_sha256()) == 0)
    throw std::runtime_error("self-signed certificate");
  return out;
}

asio::awaitable<void> answer(asio::ssl::stream<tcp::socket> stream) {
  auto [hec] = co_await stream.async_handshake(asio::ssl::stream_base::server, kUseTuple);
  if (hec) co_return;
  beast::flat_buffer buffer;
  // With empty_body a request that carries a body fails the read and gets no answer.
  beast::http::request<beast::http::empty_body> request;
  auto [rec, n] = co_await beast::http::async_read(stream, buffer, request, kUseTuple);
  if (rec) co_return;
  // Long enough that a measured delay is never 0 ms, which the core counts as a failure.
  asio::steady_timer pause(stream.get_executor(), std::chrono::milliseconds(20));
  co_await pause.async_wait(kUseTuple);
  std::string reply = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
  co_await asio::async_write(stream, asio::buffer(reply), kUseTuple);
  co_await stream.async_shutdown(kUseTuple);
}

}  // namespace

TlsServer::TlsServer(const std::filesystem::path& ca_file)
    : tls_(asio::ssl::context::tls_server), acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
  KeyAndCert pair = self_signed();
  // The context takes its own references to both, so `pair` may be freed when the constructor
  // ends.
  SSL_CTX_use_certificate(tls_.native_handle(), pair.cert.get());
  SSL_CTX_use_PrivateKey(tls_.native_handle(), pair.key.get());
  // Through memory: a FILE* handed to OpenSSL must come from its own C runtime.
  BIO* pem = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(pem, pair.cert.get());
  char* data = nullptr;
  long size = BIO_get_mem_data(pem, &data);
  // `data` points into the BIO, so the write must come before BIO_free. The temporary stream
  // closes here, so the file is complete before the constructor returns.
  std::ofstream(ca_file, std::ios::binary).write(data, size);
  BIO_free(pem);
  // Binding to port 0 let the system choose a free port; the real number is known only from the
  // bound acceptor.
  port_ = acceptor_.local_endpoint().port();
  asio::co_spawn(
      io_,
      [this]() -> asio::awaitable<void> {
        for (;;) {
          auto [ec, socket] = co_await acceptor_.async_accept(kUseTuple);
          if (ec) co_return;
          asio::co_spawn(io_, answer(asio::ssl::stream<tcp::socket>(std::move(socket), tls_)), asio::detached);
        }
      },
      asio::detached);
  thread_ = std::thread([this] { io_.run(); });
}

TlsServer::~TlsServer() {
  // The pending accept keeps run() busy, so without stop() the join would never return.
  io_.stop();
  thread_.join();
}

}  // namespace standin_test
