// The streaming services on loopback for tests: media-services-standin
// --ready <file> [--listen <address>:<port>] [--own-hosts] writes {"port",
// "control_port", "ca", "hosts"} to the file once it listens, then serves
// until SIGTERM. --own-hosts serves the services' own host names (a client
// left on its default table, with a core mapping them to the address).
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/json/serialize.hpp>

#include "media_services/authority.hpp"
#include "media_services/server.hpp"

namespace {

constexpr const char* kUsage =
    "usage: media-services-standin --ready <file> [--listen <address>:<port>] [--own-hosts]\n";

struct Options {
  std::filesystem::path ready;
  // Port 0 lets the system pick a free port, which the ready file then reports.
  boost::asio::ip::tcp::endpoint listen{boost::asio::ip::make_address("127.0.0.1"), 0};
  bool own_hosts = false;
};

// False leads to the usage text: for an unknown argument, a flag whose value is missing (it falls
// through to the last branch), a bad address, or no --ready at all.
bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--own-hosts") {
      options.own_hosts = true;
    } else if (arg == "--ready" && i + 1 < argc) {
      options.ready = argv[++i];
    } else if (arg == "--listen" && i + 1 < argc) {
      const std::string at = argv[++i];
      // The last colon splits off the port, so an IPv6 address keeps its own colons: "::1:8443" is
      // "::1" and 8443.
      const std::size_t colon = at.rfind(':');
      if (colon == std::string::npos) return false;
      boost::system::error_code ec;
      const auto address = boost::asio::ip::make_address(at.substr(0, colon), ec);
      if (ec) return false;
      options.listen = {address, static_cast<unsigned short>(std::stoul(at.substr(colon + 1)))};
    } else {
      return false;
    }
  }
  return !options.ready.empty();
}

void serve(const Options& options) {
  // Has to come first: the names read below go into both the certificate and the ready file, and
  // requests are later matched against the same table.
  if (options.own_hosts) media_services::serve_own_hosts();
  namespace asio = boost::asio;
  std::vector<std::string> names;
  boost::json::object hosts;
  for (const auto& [endpoint, host] : media_services::endpoint_hosts()) {
    names.push_back(host);
    hosts[endpoint] = host;
  }
  media_services::Authority authority(names);
  asio::io_context io;
  asio::ssl::context tls(asio::ssl::context::tls_server);
  SSL_CTX_set_min_proto_version(tls.native_handle(), TLS1_2_VERSION);
  authority.use_in(tls);
  // The constructor binds and listens, so a taken address throws here, before a ready file is
  // written.
  media_services::Server server(io, tls, options.listen);

  const std::filesystem::path& ready = options.ready;
  // Written under another name and then renamed, so a test waiting for the ready file doesn't find
  // it half written. The inner scope closes the stream, which flushes it, before the rename.
  const std::filesystem::path partial = ready.string() + ".partial";
  {
    std::ofstream out(partial);
    out << boost::json::serialize(boost::json::object{{"port", server.port()},
                                                      {"control_port", server.control_port()},
                                                      {"ca", authority.ca_pem()},
                                                      {"hosts", std::move(hosts)}});
  }
  std::filesystem::rename(partial, ready);
  asio::signal_set signals(io, SIGTERM, SIGINT);
  // Stopping the io_context makes run return without waiting for open connections; serve then
  // returns and the process exits with 0.
  signals.async_wait([&io](auto, int) { io.stop(); });
  io.run();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  // Exit code 2 stands for bad arguments, 1 for a failure while starting or serving.
  if (!parse(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    serve(options);
  } catch (const std::exception& e) {
    // A taken address among them: the caller tries another.
    std::fprintf(stderr, "media-services-standin: %s\n", e.what());
    return 1;
  }
  return 0;
}
