/*
 * Runs a real Apache with WebDAV on loopback ports for tests. The constructor builds a temporary
 * folder with certificates, a user file and a configuration, starts Apache from it and waits until
 * both the plain and the TLS port accept connections. The destructor stops the process and deletes
 * the folder. A setup step that fails makes the constructor return early, not throw. Tests can ask
 * missing_binary first whether the needed programs are installed.
 */
#include "core/backup/testing/apache_dav.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "asio/testing/free_port.hpp"

namespace backup::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kApache = "/usr/sbin/apache2";
constexpr const char* kHtpasswd = "/usr/bin/htpasswd";
constexpr const char* kModules = "/usr/lib/apache2/modules";

using asio_testing::free_port;

// Only tries to connect and closes again. It tells that Apache is listening, not that a request
// would succeed.
bool accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// The temporary stream is closed at the end of the statement, so the content is written out before
// another process reads the file.
void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A file that cannot be opened reads as an empty string.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int run_and_wait(const std::vector<std::string>& argv) {
  const pid_t pid = ::fork();
  // The child leaves with _exit when execv fails, so it neither runs the test program's exit
  // handlers nor flushes its copied output buffers a second time. The parent then sees 127, as a
  // shell would report it.
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A program ended by a signal has no exit code and gives -1, so comparing with 0 covers that
  // case too.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string configuration(const fs::path& dir, std::uint16_t http, std::uint16_t https) {
  std::string modules;
  for (const char* module : {"mpm_prefork", "authz_core", "authn_core", "authn_file", "auth_basic", "authz_user", "dav",
                             "dav_fs", "ssl", "socache_shmcb", "alias"}) {
    // "dav_fs" becomes a line that loads dav_fs_module from mod_dav_fs.so.
    modules += fmt::format("LoadModule {}_module {}/mod_{}.so\n", module, kModules, module);
  }
  // Run as root, Apache hands its work to an unprivileged user.
  const std::string user = ::geteuid() == 0 ? "User nobody\nGroup nogroup\n" : "";
  // The log format writes the method, path, final status and user, with "-" for no user, so a test
  // can see whether credentials came with a request. Of the two redirects, one leads to the plain
  // port and the other to the TLS port, so for an https client one leaves the origin and one stays
  // on it. The configuration's own paths all lie in the temporary folder, which keeps parallel
  // instances apart.
  return fmt::format(R"(ServerRoot "{dir}"
ServerName 127.0.0.1
PidFile "{dir}/httpd.pid"
Mutex file:{dir}
ErrorLog "{dir}/error.log"
LogLevel warn
LogFormat "%m %U %>s %u" plain
CustomLog "{dir}/access.log" plain
{modules}{user}StartServers 2
MinSpareServers 2
MaxSpareServers 4
Listen 127.0.0.1:{http}
Listen 127.0.0.1:{https}
DocumentRoot "{dir}/www"
DAVLockDB "{dir}/lock/DAVLock"
SSLSessionCache none
<VirtualHost 127.0.0.1:{https}>
  SSLEngine on
  SSLCertificateFile "{dir}/server.pem"
  SSLCertificateKeyFile "{dir}/server.key"
</VirtualHost>
<Directory "{dir}/www">
  Require all granted
</Directory>
Redirect 307 /moved/elsewhere http://127.0.0.1:{http}/dav
Redirect 307 /moved/here https://127.0.0.1:{https}/dav
<Location /dav>
  Dav On
  AuthType Basic
  AuthName "dav"
  AuthUserFile "{dir}/users"
  Require valid-user
</Location>
)",
                     fmt::arg("dir", dir.string()), fmt::arg("modules", modules), fmt::arg("user", user),
                     fmt::arg("http", http), fmt::arg("https", https));
}

}  // namespace

std::optional<std::string> ApacheDav::missing_binary() {
  // The first program that is missing or not executable is named; nullopt means both can be run.
  for (const char* binary : {kApache, kHtpasswd}) {
    if (::access(binary, X_OK) != 0) return std::string(binary);
  }
  return std::nullopt;
}

ApacheDav::ApacheDav(Options options) {
  std::string pattern = "/tmp/qn-dav-XXXXXX";
  // mkdtemp replaces the X characters in place, so the pattern has to be a writable string.
  if (!::mkdtemp(pattern.data())) return;
  dir_ = pattern;
  dav_root_ = dir_ / "www" / "dav";
  fs::create_directories(dav_root_);
  fs::create_directories(dir_ / "lock");
  const auto all = fs::perms::all;
  const auto shared = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec;
  // mkdtemp makes the folder accessible to its owner only. Workers running as another user need to
  // pass through it and read the files.
  fs::permissions(dir_, shared);
  fs::permissions(dir_ / "www", shared);
  // The unprivileged workers create uploads here and the lock database in the lock folder, so both
  // are writable for everyone.
  fs::permissions(dav_root_, all);
  fs::permissions(dir_ / "lock", all);
  write_text(dir_ / "server.pem", options.server_cert_pem);
  write_text(dir_ / "server.key", options.server_key_pem);
  // The -b option takes the password from the command line instead of asking for it, and -c
  // creates the file.
  if (run_and_wait({kHtpasswd, "-b", "-c", (dir_ / "users").string(), options.username, options.password}) != 0) {
    return;
  }
  // Leaves the user file as 0644, readable for the workers that check the passwords.
  fs::permissions(dir_ / "users", shared & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
  http_port_ = free_port();
  https_port_ = free_port();
  write_text(dir_ / "httpd.conf", configuration(dir_, http_port_, https_port_));
  // Made before the fork, so the child only has to use the finished string.
  const std::string conf = (dir_ / "httpd.conf").string();
  pid_ = ::fork();
  if (pid_ == 0) {
    // The test's threads block signals; Apache must see its SIGTERM. On
    // the way out it signals its whole process group, which must not be
    // the test's.
    ::setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execl(kApache, kApache, "-DFOREGROUND", "-f", conf.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Both ports are tried every 20 ms, because Apache needs some time between its start and
  // listening.
  while (!(accepts(http_port_) && accepts(https_port_))) {
    int status = 0;
    // If Apache has already ended, for example because of a port in use, this call has collected
    // it. pid_ then becomes -1 so that the destructor does not signal a process number that may
    // since belong to another program.
    if (::waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() > deadline) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

ApacheDav::~ApacheDav() {
  // Apache is told to stop and waited for before the folder goes, so that it no longer writes into
  // the files being deleted.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  std::error_code ec;
  // dir_ is empty when no temporary folder could be made. The error code keeps a failed removal
  // from throwing out of the destructor.
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

std::string ApacheDav::https_url(const std::string& path) const { return loopback_url("https", https_port_, path); }

std::string ApacheDav::http_url(const std::string& path) const { return loopback_url("http", http_port_, path); }

// The file is read afresh on each call, so a test sees the requests logged up to then.
std::string ApacheDav::access_log() const { return read_text(dir_ / "access.log"); }

std::string ApacheDav::error_log() const { return read_text(dir_ / "error.log"); }

}  // namespace backup::testing
