// A foreign program holding ports: port_holder ADDRESS PORT tcp|udp|tcp-bound...
// binds ADDRESS:PORT once per word (tcp listens, tcp-bound only binds; PORT
// 0 takes the first bind's port for the others), prints the port and holds
// it until it is killed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/ip/v6_only.hpp>

namespace {

namespace asio = boost::asio;

// The bound port, or 0 when the bind failed.
template <class Protocol, class Socket>
unsigned short bind_one(Socket& socket, const asio::ip::address& address, unsigned short port) {
  boost::system::error_code error;
  const typename Protocol::endpoint endpoint(address, port);
  socket.open(endpoint.protocol(), error);
  if (!error && address.is_v6()) socket.set_option(asio::ip::v6_only(true), error);
  if (!error) socket.bind(endpoint, error);
  if (error) {
    std::fprintf(stderr, "bind: %s\n", error.message().c_str());
    return 0;
  }
  return socket.local_endpoint().port();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  boost::system::error_code error;
  const asio::ip::address address = asio::ip::make_address(argv[1], error);
  if (error) return 2;
  auto port = static_cast<unsigned short>(std::atoi(argv[2]));
  asio::io_context io;
  std::deque<asio::ip::tcp::acceptor> tcp;
  std::deque<asio::ip::udp::socket> udp;
  for (int i = 3; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "udp") {
      port = bind_one<asio::ip::udp>(udp.emplace_back(io), address, port);
    } else {
      auto& acceptor = tcp.emplace_back(io);
      port = bind_one<asio::ip::tcp>(acceptor, address, port);
      if (port != 0 && word == "tcp") acceptor.listen(16, error);
      if (error) port = 0;
    }
    if (port == 0) return 1;
  }
  std::printf("%u\n", static_cast<unsigned>(port));
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
