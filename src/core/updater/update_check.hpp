#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "error/result.hpp"
#include "runtime/task.hpp"

// The update check: the configured endpoints asked one after another for a
// release newer than the running client.
//
//   QN_CO_TRY(std::optional<updater::UpdateRecord> offered, co_await updater::check_update());
namespace updater {

// An offered release and everything its download and install use.
struct UpdateRecord {
  std::string version;  // plain semantic-version form, no leading "v"
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string download_url;
  std::string signature;
  boost::json::value raw_json;
  std::string current_version;
  std::vector<std::string> installer_args;  // "/LANG=..."
  std::vector<std::pair<std::string, std::string>> headers;
  std::string pubkey;
  std::string install_mode;
};

// The installer's Windows language identifier for a resolved locale.
std::string_view installer_language_code(std::string_view locale);

// The endpoint template with its placeholders filled in.
std::string fill_endpoint(std::string_view endpoint, std::string_view current_version, std::string_view target,
                          std::string_view arch, std::string_view bundle_type);

// None when no newer release is offered.
runtime::Task<Result<std::optional<UpdateRecord>>> check_update();

}  // namespace updater
