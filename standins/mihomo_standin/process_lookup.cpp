/*
 * Finds which local process owns a TCP socket by reading Linux's /proc. socket_inode() turns the
 * local endpoint into a socket inode, and find_tcp_process() then looks for a process with a
 * descriptor linked to that inode and reads its executable link. A missing table row, no visible
 * holder or an unreadable executable link gives nullopt.
 */
#include "mihomo_standin/process_lookup.hpp"

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace standin {
namespace fs = std::filesystem;

namespace {

// "0100007F:1F90": the address as 32-bit words in host order, then the port.
std::optional<boost::asio::ip::tcp::endpoint> parse_proc_endpoint(const std::string& text) {
  std::size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string hex = text.substr(0, colon);
  if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
  std::array<unsigned char, 16> bytes{};
  for (std::size_t word = 0; word < hex.size() / 8; ++word) {
    std::uint32_t value = static_cast<std::uint32_t>(std::stoul(hex.substr(word * 8, 8), nullptr, 16));
    std::memcpy(bytes.data() + word * 4, &value, 4);
  }
  unsigned short port = static_cast<unsigned short>(std::stoul(text.substr(colon + 1), nullptr, 16));
  if (hex.size() == 8) {
    boost::asio::ip::address_v4::bytes_type v4;
    std::copy_n(bytes.begin(), 4, v4.begin());
    return boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4(v4), port);
  }
  return boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v6(bytes), port);
}

boost::asio::ip::address plain(const boost::asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
  }
  return address;
}

std::optional<std::string> socket_inode(const boost::asio::ip::tcp::endpoint& local) {
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    // Drops the column headings.
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local_text, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local_text >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      auto endpoint = parse_proc_endpoint(local_text);
      // Inode 0 marks a socket no process holds any more, such as one in TIME_WAIT.
      if (endpoint && endpoint->port() == local.port() && plain(endpoint->address()) == plain(local.address()) &&
          inode != "0") {
        return inode;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<ProcessInfo> find_tcp_process(const boost::asio::ip::tcp::endpoint& local) {
  std::optional<std::string> inode = socket_inode(local);
  if (!inode) return std::nullopt;
  const std::string target = "socket:[" + *inode + "]";
  std::error_code ec;
  for (const fs::directory_entry& process : fs::directory_iterator("/proc", ec)) {
    const std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code fd_ec;
    // A descriptor directory that can't be opened yields an empty range, so that process is passed
    // over.
    for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", fd_ec)) {
      std::error_code link_ec;
      // A failed read returns an empty path, which never equals the target.
      if (fs::read_symlink(fd.path(), link_ec).string() != target) continue;
      fs::path exe = fs::read_symlink(process.path() / "exe", link_ec);
      if (link_ec) return std::nullopt;
      return ProcessInfo{exe.filename().string(), exe.string()};
    }
  }
  return std::nullopt;
}

}  // namespace standin
