/*
 * Runs the client as a child process in a temporary home and talks to it over HTTP, a Unix socket
 * or JSON lines on pipes. A home builds the child's environment, records each pid it starts, and
 * on destruction kills what is left before deleting the folder. Files, logs and exits are polled
 * against a deadline, so a wait that runs out returns false, -1 or the last text rather than
 * throwing. A stdio session sits on top of a started child: it numbers the calls, and sets aside
 * lines that arrive before the one asked for.
 */
#include "app/tests/client_process.hpp"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <stdexcept>

// POSIX leaves the declaration of environ to the program that uses it.
extern char** environ;

namespace app_testing {
namespace {

// Splits a raw reply at the first blank line; without one the default reply with status 0 comes
// back, which is how callers see a failed exchange. Header names are lowered for lookup, and a
// repeated header keeps its last value.
HttpReply parse_reply(const std::string& raw) {
  HttpReply reply;
  std::size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) return reply;
  std::string head = raw.substr(0, head_end);
  reply.body = raw.substr(head_end + 4);
  // In "HTTP/1.1 200 OK" the first space is at 8, so the three characters from 9 give 200.
  reply.status = std::atoi(head.substr(head.find(' ') + 1, 3).c_str());
  std::size_t at = head.find("\r\n");
  while (at != std::string::npos) {
    std::size_t next = head.find("\r\n", at + 2);
    // The head was cut before its closing line break, so the last header has no break after it and
    // runs to the end of the text.
    std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      reply.headers[name] = value;
    }
    at = next;
  }
  // Joins the chunks into the plain body. For "4\r\nwiki\r\n0\r\n\r\n" the first size line ends at
  // 1, four characters are taken from 3, and pos moves to 1 + 2 + 4 + 2 = 9, where the size 0 ends
  // the loop.
  if (reply.headers["transfer-encoding"] == "chunked") {
    std::string body;
    std::size_t pos = 0;
    for (;;) {
      std::size_t eol = reply.body.find("\r\n", pos);
      if (eol == std::string::npos) break;
      std::size_t size = std::stoul(reply.body.substr(pos, eol - pos), nullptr, 16);
      if (size == 0) break;
      body += reply.body.substr(eol + 2, size);
      pos = eol + 2 + size + 2;
    }
    reply.body = body;
  }
  return reply;
}

// Takes over the descriptor and closes it on each way out. The five seconds bound one recv, not
// the whole reply. Reading goes on until the server closes, which request_text asks for with
// "Connection: close"; after a time-out, whatever has arrived is parsed.
HttpReply exchange(int fd, const std::string& request) {
  timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return {};
  }
  std::string raw;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) raw.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return parse_reply(raw);
}

std::string request_text(const std::string& target, const std::optional<std::string>& token) {
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (token) request += "x-instance-token: " + *token + "\r\n";
  return request + "\r\n";
}

}  // namespace

HttpReply http_get(std::uint16_t port, const std::string& target, const std::optional<std::string>& token) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return {};
  }
  return exchange(fd, request_text(target, token));
}

// The socket's path has to fit into sun_path together with its closing null, since snprintf cuts
// what is longer.
HttpReply unix_get(const std::filesystem::path& socket, const std::string& target) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return {};
  }
  return exchange(fd, request_text(target, std::nullopt));
}

std::filesystem::path built_program() { return QUENOR_PROGRAM; }

// A missing file reads as empty, just like an empty one, so the waits below can poll a file that
// the client has yet to create.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A read failing midway gives what came before it: a /proc file of a
  // process that ends while the tests look at it reads as empty.
  text << in.rdbuf();
  return text.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  // The stream is a temporary that closes at the end of this statement, so the text has left the
  // stream's buffer when the function returns.
  std::ofstream(path, std::ios::binary) << text;
}

// The return value doesn't tell whether `done` was met: after the deadline the last text comes
// back as it is, so a caller has to check it.
std::string wait_for_file_text(const std::filesystem::path& path, const std::function<bool(const std::string&)>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string current = read_text(path);
  while (!done(current) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    current = read_text(path);
  }
  return current;
}

// Both files get the same mixed port, so settings and template agree. `settings` must be empty or
// end with a line break, or the port's key would land on its last line.
std::uint16_t seed_free_ports(ClientHome& client, const std::string& settings) {
  const std::uint16_t mixed = free_port();
  write_text(client.home() / "kestrin.yaml", settings + "kestrin_mixed_port: " + std::to_string(mixed) + "\n");
  write_text(client.home() / "config.yaml", "# Tarnwell\n\nmixed-port: " + std::to_string(mixed) +
                                                "\nsocks-port: " + std::to_string(free_port()) +
                                                "\nport: " + std::to_string(free_port()) + "\n");
  return mixed;
}

// mkdtemp fills in the X's of the pattern in place, giving each object a folder of its own. The
// home itself isn't created here, only the "data" folder above it; the first write_text or the
// client makes it. The runtime folder is set to owner only, as the XDG rules ask of
// XDG_RUNTIME_DIR.
ClientHome::ClientHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quenor-program-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  std::filesystem::create_directories(root_ / "data");
  std::filesystem::create_directories(root_ / "platform");
  std::filesystem::create_directory(runtime_dir());
  std::filesystem::permissions(runtime_dir(), std::filesystem::perms::owner_all);
}

ClientHome::~ClientHome() {
  for (int pid : started_) {
    // Signal 0 only asks whether the pid exists. A child that wait_exit has reaped is gone and
    // skipped; one still running, or ended but not reaped, is killed and collected.
    if (::kill(pid, 0) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // The cores are looked up after the clients are dead, and before the folder they work in is
  // removed. They are not children of the test, so there is no waitpid for them.
  for (int pid : processes_of_home()) ::kill(pid, SIGKILL);
  std::error_code ignored;
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(root_, ignored);
}

std::vector<std::string> ClientHome::environment(const std::map<std::string, std::string>& extra) const {
  // A map holds one value per name, so the later assignments replace what the test inherited. The
  // order is the rule: inherited variables, then the home's own folders, then `extra`, which can
  // override both and even bring DISPLAY back.
  std::map<std::string, std::string> values;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    // Splitting at the first equals sign keeps a value such as "a=b" whole.
    std::size_t eq = text.find('=');
    if (eq != std::string::npos) values[text.substr(0, eq)] = text.substr(eq + 1);
  }
  // The program registers its link scheme with the desktop in these.
  values["XDG_DATA_HOME"] = (root_ / "data").string();
  values["XDG_CONFIG_HOME"] = (root_ / "config").string();
  values["XDG_RUNTIME_DIR"] = runtime_dir().string();
  values["QUENOR_PLATFORM_ROOT"] = (root_ / "platform").string();
  values.erase("DISPLAY");
  for (const auto& [name, value] : extra) values[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : values) out.push_back(name + "=" + value);
  return out;
}

int ClientHome::start(std::vector<std::string> args, std::map<std::string, std::string> env) {
  std::vector<std::string> argv_text{program_.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into argv_text, so that vector must be complete before this loop and outlive
  // the spawn; the same goes for env_text below.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = environment(env);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Numbered by the starts that succeeded before: the first start writes client-0.out, the second
  // client-1.out.
  std::string out = (root_ / ("client-" + std::to_string(started_.size()) + ".out")).string();
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Has to follow the open of descriptor 1, because it copies whatever 1 is at that moment; both
  // streams then share one file and offset.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("posix_spawn failed");
  started_.push_back(pid);
  return pid;
}

ClientHome::StdioChild ClientHome::start_stdio(std::map<std::string, std::string> env) {
  env["QUENOR_IPC_STDIO"] = "1";
  int in_pipe[2];
  int out_pipe[2];
  // Close-on-exec keeps the pipes' original descriptors out of the child. If it inherited a copy
  // of the write end of its own input, closing to_client would never give it the end of file that
  // stop_stdio counts on.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv_text{program_.string()};
  std::vector<char*> argv{argv_text[0].data(), nullptr};
  std::vector<std::string> env_text = environment(env);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string err = (root_ / ("client-" + std::to_string(started_.size()) + ".out")).string();
  // dup2 makes copies without the close-on-exec flag, so just these two ends survive in the child.
  // Standard output carries the answers, so only the error stream goes to the file.
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  if (failed != 0) throw std::runtime_error("posix_spawn failed");
  started_.push_back(pid);
  return StdioChild{pid, in_pipe[1], out_pipe[0]};
}

void ClientHome::send_line(const StdioChild& child, const std::string& line) {
  // One write carries the whole text, which may hold several lines already; only the last line
  // break is added here.
  const std::string text = line + "\n";
  if (::write(child.to_client, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("write to the client failed");
  }
}

// `buffer` holds what was read past the last returned line, so the same one must be passed for
// each call on a child. A buffered line is returned even when the limit is zero. End of file gives
// an empty string at once, without waiting for the limit.
std::string ClientHome::read_line(const StdioChild& child, std::string& buffer, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (auto end = buffer.find('\n'); end != std::string::npos) {
      std::string line = buffer.substr(0, end);
      buffer.erase(0, end + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd ready{child.from_client, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    ssize_t n = ::read(child.from_client, chunk, sizeof chunk);
    if (n <= 0) return {};
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

namespace {
// The exit code, or -1 when the process did not end in time.
int wait_exit(int pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // With WNOHANG waitpid returns 0 while the child runs. Success also reaps it, so an exit code
    // can be had only once. A child ended by a signal reports 128 plus its number: 137 for SIGKILL
    // (9).
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}
}  // namespace

int ClientHome::stop_stdio(StdioChild& child, std::chrono::seconds limit) {
  ::close(child.to_client);
  child.to_client = -1;
  // The output end stays open until the wait is over, so the client can still write while it shuts
  // down without meeting a broken pipe.
  int code = wait_exit(child.pid, limit);
  ::close(child.from_client);
  child.from_client = -1;
  return code;
}

int ClientHome::run_to_end(std::vector<std::string> args, std::chrono::seconds limit) {
  return wait_exit(start(std::move(args)), limit);
}

int ClientHome::terminate(int pid, std::chrono::seconds limit) {
  ::kill(pid, SIGTERM);
  return wait_exit(pid, limit);
}

std::string ClientHome::app_log() const { return read_text(home() / "logs" / "latest.log"); }

std::vector<std::string> ClientHome::log_lines_with(const std::string& text) const {
  std::vector<std::string> found;
  std::istringstream in(app_log());
  for (std::string line; std::getline(in, line);) {
    // Drops everything up to the first "] ", which closes the time stamp: "[12:00] WARN [Setup] x"
    // becomes "WARN [Setup] x".
    if (line.find(text) != std::string::npos) found.push_back(line.substr(line.find("] ") + 2));
  }
  return found;
}

// Each round counts from the top of the log, so lines of earlier starts still in it count too:
// after a restart the same message needs a count of 2. `text` must not be empty, or the search
// would not move on.
bool ClientHome::wait_for_log(const std::string& text, int count, std::chrono::milliseconds limit) const {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::string log = app_log();
    int found = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++found;
    if (found >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

bool ClientHome::wait_for_file(const std::filesystem::path& path, std::chrono::milliseconds limit) const {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

std::vector<int> ClientHome::processes_of_home() const {
  std::vector<int> pids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    // atoi gives 0 for entries that are not numbers, such as "self", and the next line skips them.
    int pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0) continue;
    std::string cmdline = read_text(entry.path() / "cmdline");
    if (cmdline.find(home().string()) == std::string::npos) continue;
    std::string stat = read_text(entry.path() / "stat");
    // In the stat file the state letter follows the name in parentheses; Z is a process that has
    // ended but has not been reaped, so it isn't counted as live.
    if (stat.find(") Z ") == std::string::npos) pids.push_back(pid);
  }
  return pids;
}

std::optional<std::filesystem::path> ClientHome::controller_socket() const {
  // With the error code, a runtime folder that can't be opened yields no entries and so no socket.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(runtime_dir(), ignored)) {
    if (entry.is_socket() && entry.path().filename().string().starts_with("kestrin-mihomo-sidecar")) {
      return entry.path();
    }
  }
  return std::nullopt;
}

std::string StdioSession::call(const std::string& command, const std::string& args, std::chrono::milliseconds limit) {
  return answer(send(command, args), limit);
}

std::string StdioSession::line(int id, const std::string& command, const std::string& args) const {
  // Command and arguments go in unescaped, so `args` must be JSON already: id 1, get_profiles and
  // "{}" give {"id":1,"cmd":"get_profiles","args":{}}.
  return "{\"id\":" + std::to_string(id) + ",\"cmd\":\"" + command + "\",\"args\":" + args + "}";
}

int StdioSession::send(const std::string& command, const std::string& args) {
  const int id = next_id_++;
  ClientHome::send_line(child_, line(id, command, args));
  return id;
}

std::vector<int> StdioSession::send_together(const std::string& command, const std::vector<std::string>& args) {
  std::vector<int> ids;
  std::string lines;
  for (const std::string& one : args) {
    ids.push_back(next_id_++);
    if (!lines.empty()) lines += "\n";
    lines += line(ids.back(), command, one);
  }
  ClientHome::send_line(child_, lines);
  return ids;
}

std::string StdioSession::answer(int id, std::chrono::milliseconds limit) {
  // The comma ends the number, so a wait for id 1 doesn't take the answer to id 10.
  return wait_for("{\"id\":" + std::to_string(id) + ",", limit);
}

std::string StdioSession::wait_for(const std::string& prefix, std::chrono::milliseconds limit) {
  // Lines set aside earlier are searched first, in order of arrival, and a match is removed, so
  // each line is handed out once.
  for (auto kept = kept_.begin(); kept != kept_.end(); ++kept) {
    if (!kept->starts_with(prefix)) continue;
    std::string line = std::move(*kept);
    kept_.erase(kept);
    return line;
  }
  // One deadline covers all the lines read here, so a stream of unrelated events can't stretch the
  // wait.
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    std::string line = ClientHome::read_line(child_, buffer_, left);
    if (line.empty() || line.starts_with(prefix)) return line;
    kept_.push_back(std::move(line));
  }
}

}  // namespace app_testing
