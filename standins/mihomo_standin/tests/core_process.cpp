#include "core_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace standin_test {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "standin-XXXXXX").string();
  char* made = ::mkdtemp(pattern.data());
  if (!made) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path TempDir::write(const std::string& name, const std::string& text) const {
  fs::path file = path_ / name;
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
  return file;
}

namespace {

std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The environment with `overrides` set, as "KEY=value" texts.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> out;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    if (!overrides.contains(text.substr(0, text.find('=')))) out.push_back(std::move(text));
  }
  for (const auto& [key, value] : overrides) out.push_back(key + "=" + value);
  return out;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Everything the child needs is built before fork: another thread may hold
// the allocator's lock at that moment, so the child must not allocate.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, const fs::path& output,
            const std::map<std::string, std::string>& env) {
  std::vector<std::string> arg_texts{program};
  arg_texts.insert(arg_texts.end(), args.begin(), args.end());
  std::vector<std::string> env_texts = environment_with(env);
  std::vector<char*> argv = pointers_to(arg_texts);
  std::vector<char*> envp = pointers_to(env_texts);
  const std::string output_path = output.string();
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  // A test binary that dies never leaves a core behind.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  int fd = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, STDOUT_FILENO);
  int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, STDIN_FILENO);
  ::execve(program.c_str(), argv.data(), envp.data());
  ::_exit(127);
}

template <class Stream>
HttpReply exchange(Stream& stream, const std::string& method, const std::string& target, const std::string& body,
                   const std::map<std::string, std::string>& headers) {
  bhttp::request<bhttp::string_body> request{bhttp::string_to_verb(method), target, 11};
  request.set(bhttp::field::host, "localhost");
  for (const auto& [name, value] : headers) request.set(name, value);
  request.body() = body;
  request.prepare_payload();
  bhttp::write(stream, request);
  beast::flat_buffer buffer;
  buffer.reserve(64 * 1024);  // beast reads into the free room, 512 bytes when there is none
  bhttp::response_parser<bhttp::string_body> parser;
  parser.body_limit(64 << 20);
  if (method == "HEAD") parser.skip(true);
  bhttp::read(stream, buffer, parser);
  HttpReply reply;
  reply.status = parser.get().result_int();
  reply.body = std::move(parser.get().body());
  for (const auto& field : parser.get()) {
    std::string name(field.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    reply.headers[name] = std::string(field.value());
  }
  return reply;
}

}  // namespace

Exit run_to_exit(const std::string& program, const std::vector<std::string>& args) {
  TempDir scratch;
  fs::path output = scratch.path() / "stdout";
  pid_t pid = spawn(program, args, output, {});
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(output)};
}

HttpReply http(const Endpoint& endpoint, const std::string& method, const std::string& target, const std::string& body,
               const std::map<std::string, std::string>& headers) {
  asio::io_context io;
  if (!endpoint.socket.empty()) {
    asio::local::stream_protocol::socket socket(io);
    socket.connect(asio::local::stream_protocol::endpoint(endpoint.socket.string()));
    return exchange(socket, method, target, body, headers);
  }
  asio::ip::tcp::socket socket(io);
  socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), endpoint.port));
  return exchange(socket, method, target, body, headers);
}

namespace {
template <class Socket>
std::vector<WsMessage> read_messages(Socket& socket, const std::string& target, int count) {
  beast::websocket::stream<Socket&> ws(socket);
  ws.handshake("localhost", target);
  std::vector<WsMessage> out;
  for (int i = 0; i < count; ++i) {
    beast::flat_buffer buffer;
    ws.read(buffer);
    out.push_back({beast::buffers_to_string(buffer.data()), std::chrono::steady_clock::now()});
  }
  return out;
}
}  // namespace

std::vector<WsMessage> websocket_messages(const Endpoint& endpoint, const std::string& target, int count) {
  asio::io_context io;
  if (!endpoint.socket.empty()) {
    asio::local::stream_protocol::socket socket(io);
    socket.connect(asio::local::stream_protocol::endpoint(endpoint.socket.string()));
    return read_messages(socket, target, count);
  }
  asio::ip::tcp::socket socket(io);
  socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), endpoint.port));
  return read_messages(socket, target, count);
}

CoreProcess::CoreProcess(const TempDir& home, const fs::path& config, std::vector<std::string> extra,
                         std::map<std::string, std::string> env, const std::string& program)
    : socket_path_(home.path() / "ctl.sock"), output_path_(home.path() / "core.log") {
  std::vector<std::string> args{
      "-d", home.path().string(), "-f", config.string(), "-ext-ctl-unix", socket_path_.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  auto start = std::chrono::steady_clock::now();
  pid_ = spawn(program, args, output_path_, env);
  auto deadline = start + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    try {
      if (http(socket(), "GET", "/version").status == 200) {
        ready_after_ = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        return;
      }
    } catch (const std::exception&) {
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("core exited before it was ready:\n" + output());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  throw std::runtime_error("core did not become ready:\n" + output());
}

CoreProcess::~CoreProcess() {
  if (pid_ > 0) stop();
}

std::string CoreProcess::output() const { return slurp(output_path_); }

int CoreProcess::stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace standin_test
