/*
 * Spawns a program with its standard output sent to a file, polls its control API until it
 * answers, and ends it again by signal or job object. The CoreProcess constructor builds the
 * arguments, calls launch, then alternates http and ended until the core replies, exits or runs
 * out of time. A positive pid_ means there is a child still to be reaped; stop and ended reset it
 * to -1, so the destructor and a second stop do nothing more. http and websocket_messages open a
 * fresh connection with their own io_context on each call, so calls share no client state.
 */
#include "core_process.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#ifdef _WIN32
#include "mihomo_standin/pipe_listen.hpp"
#endif
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace standin_test {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;

TempDir::TempDir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("standin-" + std::to_string(random() % 1000000000u));
    std::error_code ec;
    // create_directory returns false for a name already taken as well as for an error, so both
    // lead to another random name. Only a folder made by this very call is adopted, which matters
    // because the destructor deletes it with everything in it.
    if (fs::create_directory(candidate, ec)) {
      fs::permissions(candidate, fs::perms::owner_all, ec);
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made");
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports a failure in ec instead of throwing out of the destructor;
  // what cannot be removed stays on disk.
  fs::remove_all(path_, ec);
}

fs::path TempDir::write(const std::string& name, const std::string& text) const {
  fs::path file = path_ / name;
  // The name may hold subfolders: "rules/a.yaml" first makes "rules" inside the home.
  fs::create_directories(file.parent_path());
  // The stream is a temporary, closed and flushed at the end of this statement, so a core started
  // next reads the whole text.
  std::ofstream(file) << text;
  return file;
}

namespace {

std::string slurp(const fs::path& path) {
  // A file that is missing or cannot be opened gives an empty string, not an exception.
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

#ifdef _WIN32
std::wstring widen(const std::string& text) {
  // The first call only measures. The length is passed explicitly, so no terminating NUL is
  // counted in n or written to the result.
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// One argument as the C runtime splits a command line: quoted when it holds
// a blank or a quote, backslashes doubled only before a quote.
std::wstring quoted(const std::wstring& arg) {
  // An empty argument falls through to the quoting below; without its pair of quotes it would
  // vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote each pending backslash is doubled and one more escapes the quote, so one
    // backslash and a quote become three backslashes and a quote. Before any other character the
    // backslashes are written as they came.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// The environment block with `overrides` set.
std::wstring environment_with(const std::map<std::string, std::string>& overrides) {
  std::wstring block;
  wchar_t* strings = ::GetEnvironmentStringsW();
  // The block is a run of NUL-terminated entries, ended by an empty one.
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    std::wstring text(entry);
    // The search starts at index 1 because Windows keeps per-drive entries such as =C:=C:\work,
    // whose name itself begins with an equals sign. The key here is then "=C:" and not empty.
    std::wstring key = text.substr(0, text.find(L'=', 1));
    bool replaced = false;
    for (const auto& [name, value] : overrides) replaced = replaced || widen(name) == key;
    if (!replaced) block += text + L'\0';
  }
  ::FreeEnvironmentStringsW(strings);
  for (const auto& [key, value] : overrides) block += widen(key + "=" + value) + L'\0';
  // This second NUL is the empty entry that ends the block.
  return block + L'\0';
}

// The receiver owns both handles. The job handle must stay open for as long as the child should
// live, since closing it ends the child.
struct Spawned {
  pid_t pid = -1;
  HANDLE process = nullptr;
  HANDLE job = nullptr;
};

// Standard output to the file, standard input from NUL; the process runs in
// a job that ends it when the job's last handle closes.
Spawned spawn(const std::string& program, const std::vector<std::string>& args, const fs::path& output,
              const std::map<std::string, std::string>& env) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  // The sharing flags let output() read the log while the child still has it open for writing.
  HANDLE out = ::CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE in =
      ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE || in == INVALID_HANDLE_VALUE)
    throw std::runtime_error("cannot open the core's stdio");
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  // CreateProcessW gets no separate application name, so the program must be the first word of the
  // command line. The string is not const because the call may write into that buffer.
  std::wstring command = quoted(widen(program));
  for (const auto& arg : args) command += L" " + quoted(widen(arg));
  std::wstring environment = environment_with(env);
  PROCESS_INFORMATION info{};
  // The child starts suspended and is resumed only once it is in the job. Resumed earlier, it
  // could start processes of its own that the job would not hold.
  BOOL started =
      ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT,
                       environment.data(), nullptr, &startup, &info);
  ::CloseHandle(out);
  ::CloseHandle(in);
  // The parent's copies of the two file handles are closed by now on either outcome; a started
  // child has inherited its own.
  if (!started) throw std::runtime_error("cannot start " + program);
  Spawned child{static_cast<pid_t>(info.dwProcessId), info.hProcess, ::CreateJobObjectW(nullptr, nullptr)};
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ::SetInformationJobObject(child.job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
  ::AssignProcessToJobObject(child.job, info.hProcess);
  ::ResumeThread(info.hThread);
  ::CloseHandle(info.hThread);
  return child;
}

int exit_code_of(HANDLE process) {
  ::WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process, &code);
  return static_cast<int>(code);
}

// Opens the pipe, waiting while every instance is busy or, briefly, while
// the server is between two instances.
asio::windows::stream_handle open_pipe(asio::io_context& io, const fs::path& name) {
  // Both limits count from this one moment, not from the latest error: after 600 ms spent on a
  // busy pipe, a single "not found" already throws, because its limit is 500 ms.
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    // asio's stream_handle needs a handle opened for overlapped I/O.
    HANDLE pipe = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) return asio::windows::stream_handle(io, pipe);
    DWORD error = ::GetLastError();
    auto waited = std::chrono::steady_clock::now() - started;
    bool busy = error == ERROR_PIPE_BUSY && waited < std::chrono::seconds(10);
    bool between = error == ERROR_FILE_NOT_FOUND && waited < std::chrono::milliseconds(500);
    if (!busy && !between)
      throw std::runtime_error("cannot open " + name.string() + ": error " + std::to_string(error));
    if (busy) {
      ::WaitNamedPipeW(name.c_str(), 100);
    } else {
      // WaitNamedPipeW returns at once when no instance of the pipe exists, so this case needs a
      // sleep of its own to avoid spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}
#else
// The environment with `overrides` set, as "KEY=value" texts.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> out;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    // An overridden entry is dropped here and added below, so no key appears twice; with
    // duplicates, a lookup could find the inherited value first.
    if (!overrides.contains(text.substr(0, text.find('=')))) out.push_back(std::move(text));
  }
  for (const auto& [key, value] : overrides) out.push_back(key + "=" + value);
  return out;
}

// The pointers lead into the strings of `texts`, which must therefore outlive the result and stay
// unchanged. The closing null is the end mark execve expects.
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
  // execve does not search PATH, so `program` has to be a path; it also serves as argv[0].
  std::vector<std::string> arg_texts{program};
  arg_texts.insert(arg_texts.end(), args.begin(), args.end());
  std::vector<std::string> env_texts = environment_with(env);
  std::vector<char*> argv = pointers_to(arg_texts);
  std::vector<char*> envp = pointers_to(env_texts);
  const std::string output_path = output.string();
  pid_t pid = ::fork();
  // The parent leaves here, also with -1 when fork failed. Everything below runs in the child
  // alone. execve returns only on failure, and _exit(127) then ends the child without running the
  // exit handlers copied from the test binary.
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
#endif

template <class Stream>
HttpReply exchange(Stream& stream, const std::string& method, const std::string& target, const std::string& body,
                   const std::map<std::string, std::string>& headers) {
  bhttp::request<bhttp::string_body> request{bhttp::string_to_verb(method), target, 11};
  request.set(bhttp::field::host, "localhost");
  for (const auto& [name, value] : headers) request.set(name, value);
  request.body() = body;
  // Derives Content-Length from the body, so it has to follow the body's assignment.
  request.prepare_payload();
  bhttp::write(stream, request);
  beast::flat_buffer buffer;
  buffer.reserve(64 * 1024);  // beast reads into the free room, 512 bytes when there is none
  bhttp::response_parser<bhttp::string_body> parser;
  // 64 << 20 is 64 MiB; a longer body makes the read throw.
  parser.body_limit(64 << 20);
  // A reply to HEAD may announce a Content-Length yet carries no body. Without skip the read would
  // wait for bytes that never come.
  if (method == "HEAD") parser.skip(true);
  bhttp::read(stream, buffer, parser);
  HttpReply reply;
  reply.status = parser.get().result_int();
  reply.body = std::move(parser.get().body());
  for (const auto& field : parser.get()) {
    std::string name(field.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A header sent twice keeps only its last value, since the map holds one entry per name.
    reply.headers[name] = std::string(field.value());
  }
  return reply;
}

}  // namespace

std::string curl_program() {
#ifdef _WIN32
  const char* windows = std::getenv("SystemRoot");
  fs::path curl = fs::path(windows ? windows : "C:\\Windows") / "System32" / "curl.exe";
#else
  fs::path curl = "/usr/bin/curl";
#endif
  std::error_code ec;
  return fs::exists(curl, ec) ? curl.string() : std::string();
}

Exit run_to_exit(const std::string& program, const std::vector<std::string>& args) {
  TempDir scratch;
  fs::path output = scratch.path() / "stdout";
#ifdef _WIN32
  Spawned child = spawn(program, args, output, {});
  // Waiting before slurp makes the output complete. The scratch folder is deleted only after the
  // return value has been built from it.
  int code = exit_code_of(child.process);
  ::CloseHandle(child.process);
  ::CloseHandle(child.job);
  return {code, slurp(output)};
#else
  pid_t pid = spawn(program, args, output, {});
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A program ended by a signal has no exit code and is reported as -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(output)};
#endif
}

LocalStream connect_local(asio::io_context& io, const Endpoint& endpoint) {
#ifdef _WIN32
  return open_pipe(io, endpoint.socket);
#else
  LocalStream socket(io);
  socket.connect(asio::local::stream_protocol::endpoint(endpoint.socket.string()));
  return socket;
#endif
}

HttpReply http(const Endpoint& endpoint, const std::string& method, const std::string& target, const std::string& body,
               const std::map<std::string, std::string>& headers) {
  asio::io_context io;
  // A socket path takes precedence; the port is used only when the path is empty.
  if (!endpoint.socket.empty()) {
    LocalStream socket = connect_local(io, endpoint);
    return exchange(socket, method, target, body, headers);
  }
  asio::ip::tcp::socket socket(io);
  socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), endpoint.port));
  return exchange(socket, method, target, body, headers);
}

namespace {
template <class Socket>
std::vector<WsMessage> read_messages(Socket& socket, const std::string& target, int count) {
  // The WebSocket stream only refers to the caller's socket. After `count` messages the function
  // returns without a closing handshake, and the connection drops when the caller's socket is
  // destroyed.
  beast::websocket::stream<Socket&> ws(socket);
  ws.handshake("localhost", target);
  std::vector<WsMessage> out;
  for (int i = 0; i < count; ++i) {
    // A read appends to its buffer, so each message gets a new one.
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
    LocalStream socket = connect_local(io, endpoint);
    return read_messages(socket, target, count);
  }
  asio::ip::tcp::socket socket(io);
  socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), endpoint.port));
  return read_messages(socket, target, count);
}

namespace {

// The controller the tests talk to: a pipe named after the home on Windows,
// a socket in it elsewhere.
#ifdef _WIN32
constexpr const char* kControllerFlag = "-ext-ctl-pipe";
fs::path controller_of(const TempDir& home) { return "\\\\.\\pipe\\" + home.path().filename().string(); }
#else
constexpr const char* kControllerFlag = "-ext-ctl-unix";
fs::path controller_of(const TempDir& home) { return home.path() / "ctl.sock"; }
#endif

// A controller flag among the extra arguments names the controller instead:
// the core keeps the last of a flag given twice.
fs::path controller_in(const std::vector<std::string>& extra, fs::path controller) {
  // The bound keeps extra[i + 1] in range and passes over a flag that comes last without a value.
  // The loop runs on after a match so that the last pair counts.
  for (std::size_t i = 0; i + 1 < extra.size(); ++i) {
    if (extra[i] == kControllerFlag) controller = extra[i + 1];
  }
  return controller;
}

}  // namespace

CoreProcess::CoreProcess(const TempDir& home, const fs::path& config, std::vector<std::string> extra,
                         std::map<std::string, std::string> env, const std::string& program)
    : socket_path_(controller_in(extra, controller_of(home))), output_path_(home.path() / "core.log") {
  std::vector<std::string> args{
      "-d", home.path().string(), "-f", config.string(), kControllerFlag, socket_path_.string()};
  // `extra` goes after the defaults so that its flags come last, in step with the choice
  // controller_in made for socket_path_.
  args.insert(args.end(), extra.begin(), extra.end());
  auto start = std::chrono::steady_clock::now();
  launch(program, args, env);
  auto deadline = start + std::chrono::seconds(10);
  // Until the core listens, connecting throws; that is swallowed and tried again after 2 ms, as is
  // any status other than 200.
  while (std::chrono::steady_clock::now() < deadline) {
    try {
      if (http(socket(), "GET", "/version").status == 200) {
        ready_after_ = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        return;
      }
    } catch (const std::exception&) {
    }
    // ended() has reaped the child when it returns true, so nothing is left to stop before this
    // throw.
    if (ended()) throw std::runtime_error("core exited before it was ready:\n" + output());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The destructor does not run for an object whose constructor throws, so the child has to be
  // stopped here by hand.
  stop();
  throw std::runtime_error("core did not become ready:\n" + output());
}

#ifdef _WIN32
void CoreProcess::launch(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env) {
  Spawned child = spawn(program, args, output_path_, env);
  pid_ = child.pid;
  process_ = child.process;
  job_ = child.job;
}

bool CoreProcess::ended() {
  if (::WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) return false;
  // The process is already over; stop() ends whatever it left running in the job, closes both
  // handles and resets pid_.
  stop();
  return true;
}

int CoreProcess::stop() {
  if (pid_ <= 0) return -1;
  ::TerminateJobObject(job_, 1);
  // This is 1, the value given to TerminateJobObject, unless the process had already ended with a
  // code of its own.
  int code = exit_code_of(process_);
  ::CloseHandle(process_);
  ::CloseHandle(job_);
  pid_ = -1;
  return code;
}
#else
void CoreProcess::launch(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env) {
  pid_ = spawn(program, args, output_path_, env);
}

bool CoreProcess::ended() {
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs and its pid once it has been
  // reaped. After that the number may go to another process, so pid_ is cleared to keep stop()
  // from signalling it.
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
  pid_ = -1;
  return true;
}

int CoreProcess::stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // A core that handles SIGTERM and exits gives its exit code; one that the signal itself killed
  // gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

CoreProcess::~CoreProcess() {
  if (pid_ > 0) stop();
}

std::string CoreProcess::output() const { return slurp(output_path_); }

}  // namespace standin_test
