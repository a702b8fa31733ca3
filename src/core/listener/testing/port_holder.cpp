#include "core/listener/testing/port_holder.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace listener_testing {

PortHolder::PortHolder(const std::string& address, std::uint16_t port, const std::vector<std::string>& transports) {
  int to_child[2];
  int from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
  std::vector<std::string> words{QUENOR_PORT_HOLDER, address, std::to_string(port)};
  words.insert(words.end(), transports.begin(), transports.end());
  pid_ = fork();
  if (pid_ == 0) {
    dup2(to_child[0], STDIN_FILENO);
    dup2(from_child[1], STDOUT_FILENO);
    close(to_child[1]);
    close(from_child[0]);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  input_ = to_child[1];
  std::string line;
  char c;
  while (read(from_child[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  close(from_child[0]);
  if (!line.empty()) port_ = static_cast<std::uint16_t>(std::atoi(line.c_str()));
}

PortHolder::~PortHolder() {
  if (input_ >= 0) close(input_);
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
}

}  // namespace listener_testing
