// The streaming services on loopback for tests: media-services-standin
// --ready <file> writes {"port", "control_port", "ca", "hosts"} to the file
// once it listens, then serves until SIGTERM.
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

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "--ready") {
    std::fprintf(stderr, "usage: media-services-standin --ready <file>\n");
    return 2;
  }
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
  media_services::Server server(io, tls);

  const std::filesystem::path ready = argv[2];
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
  signals.async_wait([&io](auto, int) { io.stop(); });
  io.run();
  return 0;
}
