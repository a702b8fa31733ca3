#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/backup/dav_agent.hpp"
#include "error/result.hpp"
#include "runtime/task.hpp"

// The process's one WebDAV client: it turns the three WebDAV settings into
// a handle per kind of request, makes sure the remote folder
// "quenor-backup" exists before a handle is first handed out, and keeps the
// handles until reset() forgets them with the settings.
//
//   QN_CO_TRY(auto files, co_await backup::WebDavClient::global().list());
//   QN_CO_CHECK(co_await backup::WebDavClient::global().upload(path, name));
namespace backup {

inline constexpr std::string_view kBackupFolder = "quenor-backup";

enum class WebDavOperation : std::uint8_t { Upload = 0, Download = 1, List = 2, Delete = 3 };

struct WebDavConfig {
  std::string url;  // trailing "/" removed
  std::string username;
  std::string password;
};

struct WebDavHandle {
  std::shared_ptr<const DavAgent> agent;
};

struct WebDavListEntry {
  std::string href;
  std::chrono::sys_seconds last_modified;
};

// Every time limit of the client, so tests can shorten them.
struct WebDavLimits {
  std::chrono::milliseconds transfer_timeout{300000};  // handles for Upload and Download
  std::chrono::milliseconds query_timeout{30000};      // handles for List and Delete
  std::chrono::milliseconds list_limit{30000};
  std::chrono::milliseconds upload_limit{300000};
  std::chrono::milliseconds download_limit{300000};
  std::chrono::milliseconds delete_limit{30000};
  std::chrono::milliseconds upload_retry_delay{500};
};

class WebDavClient {
 public:
  static WebDavClient& global();

  runtime::Task<Result<WebDavHandle>> get_client(WebDavOperation operation);
  void reset();

  runtime::Task<Result<std::vector<WebDavListEntry>>> list();
  runtime::Task<Status> upload(std::filesystem::path file_path, std::string file_name);
  runtime::Task<Status> download(std::string file_name, std::filesystem::path storage_path);
  runtime::Task<Status> remove(std::string file_name);

  void set_limits(WebDavLimits limits);
  WebDavLimits limits() const;

 private:
  using HandleMap = std::map<WebDavOperation, WebDavHandle>;
  runtime::Task<Result<std::shared_ptr<const WebDavConfig>>> settings();
  runtime::Task<Status> check_folder(const WebDavHandle& handle);
  void insert(WebDavOperation operation, const WebDavHandle& handle, std::uint64_t generation);

  std::atomic<std::shared_ptr<const WebDavConfig>> config_;
  std::atomic<std::shared_ptr<const HandleMap>> handles_{std::make_shared<const HandleMap>()};
  // Moves on with every reset, so a handle built from older settings stays
  // out of the cache.
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<std::shared_ptr<const WebDavLimits>> limits_{std::make_shared<const WebDavLimits>()};
};

// The body of a listing request: 143 bytes.
std::string_view propfind_body();
// Files of a listing answer in document order; folders are left out.
Result<std::vector<WebDavListEntry>> list_entries(std::string body);

}  // namespace backup
