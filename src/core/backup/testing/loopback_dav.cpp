/*
 * Runs a small blocking WebDAV server on two loopback ports, with one thread per acceptor and one
 * per connection. An accepted socket goes from accept_loop to serve, which adds TLS on the https
 * side, and on to serve_requests, which reads requests in turn and has answer map them to file
 * operations in a temporary folder. The logs, the stopping flag and the list of open sockets are
 * shared between threads under lock_. Shutdown depends on its order: stop accepting, join the
 * acceptors, break open connections, join those, then delete the folder.
 */
#include "core/backup/testing/loopback_dav.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <random>
#include <system_error>

#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/detail/base64.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <fmt/format.h>

namespace backup::testing {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// One request and the answer being built for it: answer fills in the response, path and user, and
// serve_requests makes the access log line from them.
struct LoopbackDav::Exchange {
  // Refers into the parser of the current loop round in serve_requests, so an Exchange must not
  // outlive that round.
  const http::request<http::string_body>& request;
  http::response<http::string_body> response;
  std::string path;
  std::string user = "-";
};

namespace {

constexpr std::string_view kDav = "/dav";
// A backup is a few KiB in the tests; the limit only keeps a stray client
// from filling the memory.
constexpr std::uint64_t kBodyLimit = std::uint64_t{1} << 30;

// Gives none when a "%" is not followed by two hex digits: "%4" and "%zz" fail, "%2F" becomes "/".
// A plus sign stays a plus sign.
std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '%') {
      out.push_back(text[at]);
      continue;
    }
    // For "%41" the last digit is at index 2 of 3 and passes; for "%4" index 2 is past the end.
    if (at + 2 >= text.size()) return std::nullopt;
    unsigned value = 0;
    for (char c : text.substr(at + 1, 2)) {
      // Four bits per digit: "2F" gives 2, then 2 * 16 + 15 = 47.
      value <<= 4;
      if (c >= '0' && c <= '9')
        value |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        value |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        value |= static_cast<unsigned>(c - 'A' + 10);
      else
        return std::nullopt;
    }
    out.push_back(static_cast<char>(value));
    at += 2;
  }
  return out;
}

// Works byte by byte, so a "/" inside a name becomes "%2F" and a UTF-8 "ü" becomes "%C3%BC". The
// result holds no XML markup characters, which lets propstat insert it unescaped.
std::string percent_encoded(std::string_view segment) {
  std::string out;
  // Unsigned, because a negative char would be formatted with a minus sign.
  for (unsigned char c : segment) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    out += plain ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
  }
  return out;
}

// True when `path` is `prefix` or lies below it.
bool below(std::string_view path, std::string_view prefix) {
  // A path that starts with the prefix without being equal to it is longer, so the index is in
  // range. The slash test keeps "/davx" from counting as below "/dav".
  return path == prefix || (path.starts_with(prefix) && path[prefix.size()] == '/');
}

// The segments below "/dav", or none when one could leave the folder: a dot
// segment, or a separator or drive mark a Windows path would act on.
std::optional<std::vector<std::string>> dav_segments(std::string_view path) {
  std::vector<std::string> segments;
  // The caller has checked that the path is "/dav" or lies below it. It is decoded by now, so an
  // encoded dot or slash is judged here in its plain form.
  std::string_view rest = path.substr(kDav.size());
  while (!rest.empty()) {
    const std::size_t cut = rest.find('/');
    const std::string_view piece = rest.substr(0, cut);
    // The explicit length 3 keeps the NUL in the set; a view made from the bare literal would end
    // before it.
    if (piece == "." || piece == ".." || piece.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) {
      return std::nullopt;
    }
    // Doubled and trailing slashes leave empty pieces: "/dav//a/" gives just "a".
    if (!piece.empty()) segments.emplace_back(piece);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return segments;
}

// A char8_t string is read as UTF-8 on Windows too, where a narrow one would go through the code
// page.
fs::path utf8_path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// "Tue, 01 Apr 2025 08:00:00 GMT", as mod_dav writes getlastmodified.
std::string http_date(fs::file_time_type written) {
  using namespace std::chrono;
  static constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The file clock may have another epoch than the system clock, so the time is converted before
  // it is split into a day and a time of day.
  const auto at = floor<seconds>(file_clock::to_sys(written));
  const auto day = floor<days>(at);
  const year_month_day date(day);
  const hh_mm_ss time(at - day);
  // Weekdays count from Sunday as 0, like kDays, but months count from 1: April is 4 and sits at
  // index 3.
  return fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} GMT", kDays[weekday(day).c_encoding()],
                     static_cast<unsigned>(date.day()), kMonths[static_cast<unsigned>(date.month()) - 1],
                     static_cast<int>(date.year()), time.hours().count(), time.minutes().count(),
                     time.seconds().count());
}

// Describes one file or folder as a multistatus entry. The href must come percent-encoded, with a
// folder's trailing slash already added.
std::string propstat(const fs::path& item, const std::string& href) {
  std::error_code ec;
  const bool folder = fs::is_directory(item, ec);
  std::string props = folder ? "<D:resourcetype><D:collection/></D:resourcetype>" : "<D:resourcetype/>";
  props += fmt::format("<D:getlastmodified>{}</D:getlastmodified>", http_date(fs::last_write_time(item, ec)));
  if (!folder) props += fmt::format("<D:getcontentlength>{}</D:getcontentlength>", fs::file_size(item, ec));
  return fmt::format(
      "<D:response><D:href>{}</D:href><D:propstat><D:prop>{}</D:prop>"
      "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>\n",
      href, props);
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The "user:password" of a basic Authorization header.
std::optional<std::pair<std::string, std::string>> basic_login(std::string_view header) {
  if (!header.starts_with("Basic ")) return std::nullopt;
  header.remove_prefix(6);
  // The decoded size is an upper bound; the resize below cuts the string to the bytes written.
  std::string decoded(boost::beast::detail::base64::decoded_size(header.size()), '\0');
  const auto [written, read] = boost::beast::detail::base64::decode(decoded.data(), header.data(), header.size());
  // The decoder stops at the padding.
  if (header.find_first_not_of('=', read) != std::string_view::npos) return std::nullopt;
  decoded.resize(written);
  // The first colon ends the user name, so "a:b:c" is user "a" with password "b:c".
  const std::size_t colon = decoded.find(':');
  if (colon == std::string::npos) return std::nullopt;
  return std::pair{decoded.substr(0, colon), decoded.substr(colon + 1)};
}

// A blocking accept wakes on a connection on every system; closing the
// acceptor under it does not everywhere.
void wake_accept(asio::io_context& io, std::uint16_t port) {
  tcp::socket poke(io);
  boost::system::error_code ec;
  poke.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
}

fs::path fresh_folder() {
  std::random_device random;
  for (;;) {
    const fs::path dir = fs::temp_directory_path() / fmt::format("qn-dav-{:08x}{:08x}", random(), random());
    // False means the name is already taken, so another is tried; other failures throw.
    if (fs::create_directory(dir)) return dir;
  }
}

}  // namespace

// Port 0 lets the system pick free ports, which are read back for the URLs. When the certificate,
// the key or the folder fails, the constructor returns with running_ false, the reason in
// error_log_ and no thread started.
LoopbackDav::LoopbackDav(Options options)
    : options_(std::move(options)),
      http_acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)),
      https_acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
  http_port_ = http_acceptor_.local_endpoint().port();
  https_port_ = https_acceptor_.local_endpoint().port();
  try {
    tls_context_ = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    tls_context_->use_certificate_chain(asio::buffer(options_.server_cert_pem));
    tls_context_->use_private_key(asio::buffer(options_.server_key_pem), asio::ssl::context::pem);
  } catch (const boost::system::system_error& failure) {
    error_log_ = fmt::format("the server certificate or key was refused: {}\n", failure.what());
    return;
  }
  std::error_code ec;
  dir_ = fresh_folder();
  dav_root_ = dir_ / "dav";
  fs::create_directory(dav_root_, ec);
  if (ec) {
    error_log_ = fmt::format("failed to create {}: {}\n", dav_root_.string(), ec.message());
    return;
  }
  // The threads start last, once the TLS context and the folder they use are in place.
  acceptor_threads_.emplace_back([this] { accept_loop(http_acceptor_, false); });
  acceptor_threads_.emplace_back([this] { accept_loop(https_acceptor_, true); });
  running_ = true;
}

LoopbackDav::~LoopbackDav() {
  {
    std::lock_guard guard(lock_);
    // Set before the wake-up connections, or an acceptor would serve one as a client and block in
    // accept again.
    stopping_ = true;
  }
  if (running_) {
    wake_accept(io_, http_port_);
    wake_accept(io_, https_port_);
  }
  // After this nothing adds to connections_ or open_sockets_, so walking them below reaches all
  // connections.
  for (std::thread& thread : acceptor_threads_) thread.join();
  boost::system::error_code ec;
  http_acceptor_.close(ec);
  https_acceptor_.close(ec);
  {
    std::lock_guard guard(lock_);
    // Wakes a thread blocked in a read. The sockets still belong to their threads, which free them
    // on ending.
    for (tcp::socket* socket : open_sockets_) socket->shutdown(tcp::socket::shutdown_both, ec);
  }
  // Joined without holding lock_, since serve needs it to take its socket off the list.
  for (std::thread& connection : connections_) connection.join();
  std::error_code removed;
  if (!dir_.empty()) fs::remove_all(dir_, removed);
}

std::string LoopbackDav::https_url(const std::string& path) const { return loopback_url("https", https_port_, path); }

std::string LoopbackDav::http_url(const std::string& path) const { return loopback_url("http", http_port_, path); }

std::string LoopbackDav::access_log() const {
  std::lock_guard guard(lock_);
  return access_log_;
}

std::string LoopbackDav::error_log() const {
  std::lock_guard guard(lock_);
  return error_log_;
}

// The caller must not hold lock_, which is not recursive.
void LoopbackDav::append(std::string& log, const std::string& line) {
  std::lock_guard guard(lock_);
  log += line;
}

void LoopbackDav::accept_loop(tcp::acceptor& acceptor, bool tls) {
  for (;;) {
    // Kept on the heap so that the pointer in open_sockets_ stays valid when ownership moves into
    // the connection's thread.
    auto socket = std::make_unique<tcp::socket>(io_);
    boost::system::error_code ec;
    acceptor.accept(*socket, ec);
    if (ec) return;
    std::lock_guard guard(lock_);
    // Checked under the lock that also covers the registration: a connection is either listed for
    // the destructor to shut down or dropped here, as the wake-up one is.
    if (stopping_) return;
    open_sockets_.push_back(socket.get());
    connections_.emplace_back([this, tls, socket = std::move(socket)] { serve(*socket, tls); });
  }
}

void LoopbackDav::serve(tcp::socket& socket, bool tls) {
  if (!tls) {
    serve_requests(socket);
  } else {
    // Holds the socket by reference, so the registered pointer serves for plain and TLS
    // connections alike.
    asio::ssl::stream<tcp::socket&> stream(socket, *tls_context_);
    boost::system::error_code ec;
    stream.handshake(asio::ssl::stream_base::server, ec);
    if (!ec) serve_requests(stream);
  }
  std::lock_guard guard(lock_);
  // Has to happen before the thread frees the socket, or the destructor could reach a dangling
  // pointer.
  std::erase(open_sockets_, &socket);
}

template <class Stream>
void LoopbackDav::serve_requests(Stream& stream) {
  // Lives across rounds because a read may already fetch the start of the next request.
  boost::beast::flat_buffer buffer;
  for (;;) {
    // A parser takes a single message, so each round makes a new one.
    http::request_parser<http::string_body> parser;
    parser.body_limit(kBodyLimit);
    boost::system::error_code ec;
    http::read(stream, buffer, parser, ec);
    // A closed connection, a malformed request or a body over the limit ends here, without an
    // answer or a log line.
    if (ec) return;
    const http::request<http::string_body>& request = parser.get();
    Exchange exchange{request, {}, {}};
    exchange.response.version(request.version());
    exchange.response.keep_alive(request.keep_alive());
    answer(exchange);
    // Sets the content length from the body, so it must come after answer.
    exchange.response.prepare_payload();
    http::write(stream, exchange.response, ec);
    // Apache logs a request once it has answered it.
    append(access_log_, fmt::format("{} {} {} {}\n", std::string(request.method_string()), exchange.path,
                                    exchange.response.result_int(), exchange.user));
    if (ec || !request.keep_alive()) return;
  }
}

// Checks in a fixed order: path syntax, redirects, the "/dav" prefix, login, segments, then the
// method. Redirects therefore need no login, and the file system is not touched before the login
// matches.
void LoopbackDav::answer(Exchange& exchange) {
  http::response<http::string_body>& response = exchange.response;
  const http::request<http::string_body>& request = exchange.request;
  const std::string_view target = request.target();
  const std::string_view raw_path = target.substr(0, target.find('?'));
  const std::optional<std::string> path = percent_decoded(raw_path);
  // A path that cannot be decoded is logged in its raw form.
  exchange.path = path.value_or(std::string(raw_path));
  if (!path || !path->starts_with('/')) return response.result(http::status::bad_request);

  for (const auto& [prefix, secure] :
       {std::pair{std::string_view("/moved/elsewhere"), false}, std::pair{std::string_view("/moved/here"), true}}) {
    if (!below(*path, prefix)) continue;
    // Taken from the raw path to keep its escapes: "/moved/here/a%20b?x=1" leads to "/dav/a%20b"
    // on the https side, without the query.
    const std::string rest = std::string(kDav) + std::string(raw_path.substr(prefix.size()));
    response.result(http::status::temporary_redirect);
    response.set(http::field::location, secure ? https_url(rest) : http_url(rest));
    return;
  }
  if (!below(*path, kDav)) return response.result(http::status::not_found);

  const std::optional<std::pair<std::string, std::string>> login = basic_login(request[http::field::authorization]);
  // Stored before the password is compared, so the log line of a refused login names the user it
  // claimed.
  if (login) exchange.user = login->first;
  if (!login || login->first != options_.username || login->second != options_.password) {
    response.result(http::status::unauthorized);
    response.set(http::field::www_authenticate, "Basic realm=\"dav\"");
    return;
  }
  const std::optional<std::vector<std::string>> segments = dav_segments(*path);
  if (!segments) return response.result(http::status::bad_request);
  fs::path item = dav_root_;
  // Rebuilt from the segments, so hrefs in a listing have single slashes and uniform escapes
  // whatever the client sent.
  std::string href(kDav);
  for (const std::string& segment : *segments) {
    item /= utf8_path(segment);
    href += "/" + percent_encoded(segment);
  }

  std::error_code ec;
  const bool exists = fs::exists(item, ec);
  const bool folder = fs::is_directory(item, ec);
  const bool parent_folder = fs::is_directory(item.parent_path(), ec);
  const std::string method(request.method_string());
  if (method == "MKCOL") {
    if (!request.body().empty()) return response.result(http::status::unsupported_media_type);
    if (exists) return response.result(http::status::method_not_allowed);
    // Missing parents are not created; the client has to make the folders one by one from the top.
    if (!parent_folder) return response.result(http::status::conflict);
    fs::create_directory(item, ec);
    if (ec) {
      append(error_log_, fmt::format("failed to create {}: {}\n", item.string(), ec.message()));
      return response.result(http::status::internal_server_error);
    }
    return response.result(http::status::created);
  }
  if (method == "PUT") {
    if (folder) return response.result(http::status::method_not_allowed);
    if (!parent_folder) return response.result(http::status::conflict);
    std::ofstream out(item, std::ios::binary | std::ios::trunc);
    out << request.body();
    // Closing flushes, so a write that fails late still shows in the stream state tested next.
    out.close();
    if (!out) {
      append(error_log_, fmt::format("failed to write {}\n", item.string()));
      return response.result(http::status::internal_server_error);
    }
    // Uses the state from before the write, since opening the stream creates the file: 201 for a
    // new file, 204 for a replaced one.
    return response.result(exists ? http::status::no_content : http::status::created);
  }
  if (method == "GET") {
    if (!exists) return response.result(http::status::not_found);
    if (folder) return response.result(http::status::forbidden);
    response.result(http::status::ok);
    response.set(http::field::content_type, "application/octet-stream");
    response.set(http::field::last_modified, http_date(fs::last_write_time(item, ec)));
    response.body() = read_bytes(item);
    return;
  }
  if (method == "DELETE") {
    if (!exists) return response.result(http::status::not_found);
    // "/dav" itself has no segments; deleting it would take the served folder away from later
    // requests.
    if (segments->empty()) return response.result(http::status::forbidden);
    fs::remove_all(item, ec);
    if (ec) {
      append(error_log_, fmt::format("failed to delete {}: {}\n", item.string(), ec.message()));
      return response.result(http::status::internal_server_error);
    }
    return response.result(http::status::no_content);
  }
  if (method == "PROPFIND") {
    const std::string_view depth = request["Depth"];
    // mod_dav refuses an infinite depth, which a missing header means.
    if (depth != "0" && depth != "1") return response.result(http::status::forbidden);
    if (!exists) return response.result(http::status::not_found);
    std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">\n";
    // The item itself comes first, at depth 0 as the sole entry.
    body += propstat(item, folder ? href + "/" : href);
    if (folder && depth == "1") {
      std::vector<fs::path> children;
      for (const auto& child : fs::directory_iterator(item, ec)) children.push_back(child.path());
      // Directory iteration has no fixed order; sorting makes listings repeatable.
      std::sort(children.begin(), children.end());
      for (const fs::path& child : children) {
        const std::u8string name = child.filename().u8string();
        const std::string child_href = href + "/" + percent_encoded(std::string(name.begin(), name.end()));
        body += propstat(child, fs::is_directory(child, ec) ? child_href + "/" : child_href);
      }
    }
    body += "</D:multistatus>\n";
    response.result(http::status::multi_status);
    response.set(http::field::content_type, "text/xml; charset=\"utf-8\"");
    response.body() = std::move(body);
    return;
  }
  response.result(http::status::method_not_allowed);
  response.set(http::field::allow, "GET, PUT, DELETE, MKCOL, PROPFIND");
}

}  // namespace backup::testing
