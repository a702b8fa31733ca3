/*
 * Loads the text of proxy and rule providers and parses it into the lists the rest of the program
 * uses. load_provider_text() chooses between the file on disk and an HTTP fetch, and stores a
 * fetched body at the same path for later loads. The parsing functions work on text alone, so
 * cached and fetched content take the same route. Failures travel as Result errors, while
 * malformed numbers in a subscription header simply read as 0.
 */
#include "mihomo_standin/providers.hpp"

#include <charconv>
#include <fstream>
#include <sstream>

#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "mihomo_standin/config_fields.hpp"
#include "mihomo_standin/config_proxies.hpp"
#include "mihomo_standin/http_fetch.hpp"
#include "mihomo_standin/yaml_document.hpp"

namespace standin {
namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kFetchTimeout{30000};

Result<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error(fmt::format("open {}: no such file or directory", path.string()));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the cached copy in one step so a reader never sees half a file.
Status write_file(const fs::path& path, std::string_view text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  // The temporary file sits beside the target, which keeps the rename within one directory. The
  // inner scope closes the stream before the rename.
  fs::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return Error(fmt::format("open {}: cannot write", temp.string()));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out.flush()) return Error(fmt::format("write {}: failed", temp.string()));
  }
  fs::rename(temp, path, ec);
  if (ec) return Error(fmt::format("rename {}: {}", path.string(), ec.message()));
  return {};
}

}  // namespace

namespace {

// A file whose time can't be read, such as a missing one, is not fresh. With interval 3600, a copy
// written ten minutes ago is fresh and one written two hours ago is not.
bool fresh(const fs::path& path, int interval) {
  std::error_code ec;
  auto written = fs::last_write_time(path, ec);
  if (ec) return false;
  return interval <= 0 || fs::file_time_type::clock::now() - written < std::chrono::seconds(interval);
}

boost::asio::awaitable<Result<FetchReply>> fetch_ok(NameLookup& names, std::string url) {
  FetchOptions options;
  options.timeout = kFetchTimeout;
  QN_CO_TRY(auto reply, co_await fetch(names, std::move(url), options));
  // Treating other statuses as errors keeps an error page from overwriting the cached copy.
  if (reply.status < 200 || reply.status > 299) co_return Error(fmt::format("unexpected status {}", reply.status));
  co_return reply;
}

}  // namespace

boost::asio::awaitable<Result<ProviderContent>> load_provider_text(NameLookup& names, Vehicle vehicle, std::string url,
                                                                   fs::path path, int interval, bool refresh) {
  ProviderContent content;
  if (vehicle == Vehicle::file || (!refresh && fresh(path, interval))) {
    QN_CO_TRY(content.text, read_file(path));
    co_return content;
  }
  auto fetched = co_await fetch_ok(names, url);
  if (!fetched.ok()) {
    // An explicit refresh reports the failed fetch even when a cached copy exists; only an
    // ordinary load falls back to it.
    if (refresh || !fs::exists(path)) co_return std::move(fetched).error();
    QN_CO_TRY(content.text, read_file(path));
    co_return content;
  }
  FetchReply reply = std::move(fetched).value();
  QN_CO_CHECK(write_file(path, reply.body));
  content.text = std::move(reply.body);
  // Filled only after a fetch: the header isn't stored with the cached text, so content read from
  // disk leaves this field empty.
  content.subscription_userinfo = std::move(reply.subscription_userinfo);
  co_return content;
}

Result<std::vector<ProxySpec>> parse_provider_proxies(std::string_view text) {
  QN_TRY(auto root, read_document(text));
  const yaml::YamlValue* proxies = root.is_mapping() ? root.get("proxies") : nullptr;
  if (!proxies) return Error("file must have a `proxies` field");
  return parse_proxy_list(proxies);
}

Result<std::vector<std::string>> read_provider_rules(std::string_view text, const std::string& format) {
  std::vector<std::string> out;
  // An empty list here is a success, so callers see a set with no entries rather than an error.
  if (format == "MrsRule") return out;
  if (format == "TextRule") {
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
      // Including \r in the trimmed characters handles CRLF files: "  a.com \r" becomes "a.com".
      // Blank lines and lines starting with # are dropped.
      auto start = line.find_first_not_of(" \t\r");
      if (start == std::string::npos || line[start] == '#') continue;
      auto end = line.find_last_not_of(" \t\r");
      out.push_back(line.substr(start, end - start + 1));
    }
    return out;
  }
  QN_TRY(auto root, read_document(text));
  const yaml::YamlValue* payload = root.is_mapping() ? root.get("payload") : nullptr;
  if (!payload || !payload->is_sequence()) return Error("file must have a `payload` field");
  for (const auto& item : payload->as_sequence()) out.push_back(scalar_text(item));
  return out;
}

boost::json::object subscription_info(std::string_view header) {
  boost::json::object out;
  std::size_t start = 0;
  while (start < header.size()) {
    std::size_t end = header.find(';', start);
    if (end == std::string_view::npos) end = header.size();
    std::string_view item = header.substr(start, end - start);
    std::size_t eq = item.find('=');
    if (eq != std::string_view::npos) {
      std::string key(item.substr(0, eq));
      // Items after the first usually begin with the space that follows the semicolon: "
      // download=2" has to become the key "download".
      key.erase(0, key.find_first_not_of(' '));
      std::string_view digits = item.substr(eq + 1);
      std::int64_t value = 0;
      // Parsing stops at the first character that isn't a digit, so "12.5" gives 12. Text with no
      // leading number, or one too large for 64 bits, leaves 0.
      std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (key == "upload") out["Upload"] = value;
      if (key == "download") out["Download"] = value;
      if (key == "total") out["Total"] = value;
      if (key == "expire") out["Expire"] = value;
    }
    start = end + 1;
  }
  return out;
}

}  // namespace standin
