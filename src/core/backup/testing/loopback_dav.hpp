#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "core/backup/testing/dav_server_options.hpp"

namespace backup::testing {

// A WebDAV server inside the test program, for systems without Debian's
// Apache: it answers what the backup client asks of mod_dav (PUT, GET,
// DELETE, MKCOL, PROPFIND of depth 0 or 1) on a folder below "/dav", over
// http and https on loopback, behind basic authentication of one user, with
// Apache's 307 redirects of "/moved/elsewhere" (to the http side) and
// "/moved/here" (to the https side) and Apache's access log lines.
//
//   LoopbackDav server({"alice", "s3cret", cert_pem, key_pem});
//   save(server.https_url("/dav"));
//   server.access_log();  // "MKCOL /dav/quenor-backup 201 alice\n"
class LoopbackDav {
 public:
  using Options = DavServerOptions;

  // Nothing to install: the server runs in the test program.
  static std::optional<std::string> missing_binary() { return std::nullopt; }

  explicit LoopbackDav(Options options);
  ~LoopbackDav();
  LoopbackDav(const LoopbackDav&) = delete;
  LoopbackDav& operator=(const LoopbackDav&) = delete;

  bool running() const { return running_; }
  std::uint16_t http_port() const { return http_port_; }
  std::uint16_t https_port() const { return https_port_; }
  // The served folder below "/dav".
  const std::filesystem::path& dav_root() const { return dav_root_; }
  std::string https_url(const std::string& path) const;
  std::string http_url(const std::string& path) const;
  // One "METHOD path status user" line per request, written once it is
  // answered; the path percent-decoded, the user "-" outside "/dav".
  std::string access_log() const;
  // Why the server could not start, or a connection's failure.
  std::string error_log() const;

 private:
  struct Exchange;
  void accept_loop(boost::asio::ip::tcp::acceptor& acceptor, bool tls);
  void serve(boost::asio::ip::tcp::socket& socket, bool tls);
  template <class Stream>
  void serve_requests(Stream& stream);
  void answer(Exchange& exchange);
  void append(std::string& log, const std::string& line);

  Options options_;
  std::filesystem::path dir_;
  std::filesystem::path dav_root_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor http_acceptor_;
  boost::asio::ip::tcp::acceptor https_acceptor_;
  std::unique_ptr<boost::asio::ssl::context> tls_context_;
  std::uint16_t http_port_ = 0;
  std::uint16_t https_port_ = 0;
  bool running_ = false;
  mutable std::mutex lock_;
  bool stopping_ = false;
  std::string access_log_;
  std::string error_log_;
  std::vector<boost::asio::ip::tcp::socket*> open_sockets_;
  std::vector<std::thread> connections_;
  std::vector<std::thread> acceptor_threads_;
};

}  // namespace backup::testing
