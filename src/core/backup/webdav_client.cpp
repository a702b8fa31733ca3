#include "core/backup/webdav_client.hpp"

#include <fstream>

#include <app_version/app_version.hpp>
#include <fmt/format.h>

#include "config/config.hpp"
#include "core/backup/dav_answer.hpp"
#include "logging/log.hpp"
#include "platform/system_name.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/time.hpp"
#include "runtime/timeout.hpp"
#include "utils/read_file.hpp"

namespace backup {
namespace {

using logging::LogCategory;

constexpr std::string_view kLogModule = "app_lib::core::backup";
constexpr std::string_view kVersion = app_version::kVersion;
constexpr std::string_view kPropfind =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
    "            <D:propfind xmlns:D=\"DAV:\">\n"
    "                <D:allprop/>\n"
    "            </D:propfind>\n"
    "        ";

Error absent_settings() {
  return Error("Unable to create web dav client, please make sure the webdav config is correct");
}

bool exists_message(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text.find("already exist") != std::string::npos || text.find("already taken") != std::string::npos;
}

std::string folder_path() { return fmt::format("{}/", kBackupFolder); }

// The remote file: its name percent-encoded as one segment below the
// folder, so no name can address anything outside it.
std::string file_url(const DavAgent& agent, std::string_view file_name) {
  return fmt::format("{}/{}", dav_url(agent.settings().base_url, kBackupFolder), dav_segment(file_name));
}

Status write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return Error(fmt::format("failed to open {}", path.string()));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return Error(fmt::format("failed to write {}", path.string()));
  return Status{};
}

auto write_job(std::filesystem::path path, std::string bytes) {
  return [path = std::move(path), bytes = std::move(bytes)] { return write_file(path, bytes); };
}

auto read_job(std::filesystem::path path) {
  return [path = std::move(path)] { return help::read_file(path); };
}

runtime::Task<Status> send_judged(WebDavHandle handle, DavRequest request) {
  QN_CO_TRY(DavResponse response, co_await handle.agent->send(std::move(request)));
  co_return judge_answer(response);
}

runtime::Task<Result<std::string>> fetch(WebDavHandle handle, std::string url) {
  DavRequest request{"GET", std::move(url), {}, {}};
  QN_CO_TRY(DavResponse response, co_await handle.agent->send(std::move(request)));
  if (response.status < 200 || response.status >= 300) {
    co_return Error(fmt::format("the server answered {}", response.status))
        .with(DavFailure{response.status, server_message(response.body)});
  }
  co_return std::move(response.body);
}

runtime::Task<Status> fetch_into(WebDavHandle handle, std::string url, std::filesystem::path storage) {
  QN_CO_TRY(std::string bytes, co_await fetch(std::move(handle), std::move(url)));
  auto job = write_job(std::move(storage), std::move(bytes));
  co_return co_await runtime::spawn_blocking(std::move(job));
}

runtime::Task<Result<std::vector<WebDavListEntry>>> propfind(WebDavHandle handle) {
  DavRequest request{"PROPFIND",
                     dav_url(handle.agent->settings().base_url, folder_path()),
                     {{"Depth", "1"}, {"Content-Type", "text/xml; charset=\"utf-8\""}},
                     std::string(kPropfind)};
  QN_CO_TRY(DavResponse response, co_await handle.agent->send(std::move(request)));
  if (response.status < 200 || response.status >= 300) {
    co_return Error(fmt::format("unexpected response status {}, expected 207", response.status))
        .with(DavFailure{response.status, std::nullopt});
  }
  co_return list_entries(std::move(response.body));
}

}  // namespace

std::string_view propfind_body() { return kPropfind; }

Result<std::vector<WebDavListEntry>> list_entries(std::string body) {
  for (std::size_t at = body.find(" +0000</"); at != std::string::npos; at = body.find(" +0000</", at)) {
    body.replace(at, 8, " GMT</");
  }
  QN_TRY(std::vector<MultistatusEntry> entries, read_multistatus(body));
  std::vector<WebDavListEntry> files;
  for (MultistatusEntry& entry : entries) {
    if (entry.collection) continue;
    if (!entry.last_modified) continue;
    const std::optional<std::chrono::sys_seconds> modified = parse_http_date(*entry.last_modified);
    if (!modified) continue;
    files.push_back(WebDavListEntry{std::move(entry.href), *modified});
  }
  return files;
}

WebDavClient& WebDavClient::global() {
  static WebDavClient* client = new WebDavClient();
  return *client;
}

void WebDavClient::set_limits(WebDavLimits limits) { limits_.store(std::make_shared<const WebDavLimits>(limits)); }

WebDavLimits WebDavClient::limits() const { return *limits_.load(); }

void WebDavClient::reset() {
  generation_.fetch_add(1);
  config_.store(nullptr);
  handles_.store(std::make_shared<const HandleMap>());
}

runtime::Task<Result<std::shared_ptr<const WebDavConfig>>> WebDavClient::settings() {
  if (std::shared_ptr<const WebDavConfig> cached = config_.load()) co_return cached;
  Draft<IKestrin> layer = co_await Config::kestrin();
  Draft<IKestrin>::Snapshot committed = layer.committed();
  if (!committed->webdav_url || !committed->webdav_username || !committed->webdav_password) {
    co_return absent_settings();
  }
  std::string url(*committed->webdav_url);
  while (url.ends_with('/')) url.pop_back();
  auto config = std::make_shared<const WebDavConfig>(
      WebDavConfig{std::move(url), std::string(*committed->webdav_username), std::string(*committed->webdav_password)});
  config_.store(config);
  co_return config;
}

runtime::Task<Status> WebDavClient::check_folder(const WebDavHandle& handle) {
  DavRequest request{"MKCOL", dav_url(handle.agent->settings().base_url, kBackupFolder), {}, {}};
  Status made = co_await send_judged(handle, std::move(request));
  if (made.ok()) {
    QN_LOG_INFO(LogCategory::Backup, "Successfully created backup directory");
    co_return Status{};
  }
  const DavFailure* failure = made.error().find<DavFailure>();
  const std::optional<std::uint16_t> status = failure ? failure->status : std::nullopt;
  if (status == 405) {
    QN_LOG_INFO(LogCategory::Backup, "Backup directory already exists");
    co_return Status{};
  }
  if (status == 409) {
    QN_LOG_WARN(LogCategory::Backup, "Backup directory cannot be created because its parent folder does not exist");
    reset();
    co_return Error("Failed to create backup directory: parent directory does not exist");
  }
  if (failure && failure->server_message && exists_message(*failure->server_message)) {
    QN_LOG_INFO(LogCategory::Backup, "Backup directory already exists");
    co_return Status{};
  }
  const std::string text = fmt::format("Failed to create backup directory: {:#}", made.error());
  QN_LOG_WARN(LogCategory::Backup, "{}", text);
  reset();
  co_return Error(text);
}

void WebDavClient::insert(WebDavOperation operation, const WebDavHandle& handle, std::uint64_t generation) {
  std::shared_ptr<const HandleMap> current = handles_.load();
  for (;;) {
    if (generation_.load() != generation) return;
    auto next = std::make_shared<HandleMap>(*current);
    (*next)[operation] = handle;
    if (handles_.compare_exchange_weak(current, std::shared_ptr<const HandleMap>(std::move(next)))) return;
  }
}

runtime::Task<Result<WebDavHandle>> WebDavClient::get_client(WebDavOperation operation) {
  {
    std::shared_ptr<const HandleMap> cached = handles_.load();
    if (auto found = cached->find(operation); found != cached->end()) co_return found->second;
  }
  const std::uint64_t generation = generation_.load();
  QN_CO_TRY(std::shared_ptr<const WebDavConfig> config, co_await settings());
  const WebDavLimits limits = this->limits();
  const bool transfer = operation == WebDavOperation::Upload || operation == WebDavOperation::Download;
  DavAgentSettings agent{config->url, config->username, config->password,
                         fmt::format("tarnwell/{} ({} WebDAV-Client)", kVersion, platform::system_name()),
                         transfer ? limits.transfer_timeout : limits.query_timeout};
  WebDavHandle handle{std::make_shared<const DavAgent>(std::move(agent))};
  QN_CO_CHECK(co_await check_folder(handle));
  insert(operation, handle, generation);
  co_return handle;
}

runtime::Task<Result<std::vector<WebDavListEntry>>> WebDavClient::list() {
  QN_CO_TRY(WebDavHandle handle, co_await get_client(WebDavOperation::List));
  co_return co_await runtime::timeout(limits().list_limit, propfind(std::move(handle)));
}

runtime::Task<Status> WebDavClient::upload(std::filesystem::path file_path, std::string file_name) {
  QN_CO_TRY(WebDavHandle handle, co_await get_client(WebDavOperation::Upload));
  auto job = read_job(std::move(file_path));
  QN_CO_TRY(std::string bytes, co_await runtime::spawn_blocking(std::move(job)));
  const std::string url = file_url(*handle.agent, file_name);
  const WebDavLimits limits = this->limits();
  Status sent = Error("no upload attempt was made");
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) {
      QN_LOG_WARN(LogCategory::Backup, "Upload failed: {:#}, retrying in {}ms", sent.error(),
                  limits.upload_retry_delay.count());
      co_await runtime::sleep(limits.upload_retry_delay);
    }
    DavRequest request{"PUT", url, {{"Content-Type", "application/octet-stream"}}, bytes};
    sent = co_await runtime::timeout(limits.upload_limit, send_judged(handle, std::move(request)));
    if (sent.ok()) co_return sent;
  }
  co_return sent;
}

runtime::Task<Status> WebDavClient::download(std::string file_name, std::filesystem::path storage_path) {
  QN_CO_TRY(WebDavHandle handle, co_await get_client(WebDavOperation::Download));
  std::string url = file_url(*handle.agent, file_name);
  co_return co_await runtime::timeout(limits().download_limit,
                                      fetch_into(std::move(handle), std::move(url), std::move(storage_path)));
}

runtime::Task<Status> WebDavClient::remove(std::string file_name) {
  QN_CO_TRY(WebDavHandle handle, co_await get_client(WebDavOperation::Delete));
  DavRequest request{"DELETE", file_url(*handle.agent, file_name), {}, {}};
  co_return co_await runtime::timeout(limits().delete_limit, send_judged(std::move(handle), std::move(request)));
}

}  // namespace backup
