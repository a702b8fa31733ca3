// A foreign program holding ports: port_holder ADDRESS PORT tcp|udp|tcp-bound...
// binds ADDRESS:PORT once per word (tcp listens, tcp-bound only binds; PORT
// 0 takes the first bind's port for the others), prints the port and holds
// it until its standard input closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int bind_one(const char* address, int port, bool tcp, bool listening) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  bool v6 = std::strchr(address, ':') != nullptr;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET6, address, &a->sin6_addr) != 1) return -1;
    length = sizeof(*a);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address, &a->sin_addr) != 1) return -1;
    length = sizeof(*a);
  }
  int fd = socket(v6 ? AF_INET6 : AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  const int on = 1;
  if (v6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
  if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) return -1;
  if (listening && listen(fd, 16) != 0) return -1;
  sockaddr_storage bound{};
  socklen_t bound_length = sizeof(bound);
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_length);
  return v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
            : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  int port = std::atoi(argv[2]);
  for (int i = 3; i < argc; ++i) {
    const std::string word = argv[i];
    int bound = bind_one(argv[1], port, word != "udp", word == "tcp");
    if (bound < 0) {
      std::perror("bind");
      return 1;
    }
    port = bound;
  }
  std::printf("%d\n", port);
  std::fflush(stdout);
  char byte;
  while (read(STDIN_FILENO, &byte, 1) > 0) {
  }
  return 0;
}
