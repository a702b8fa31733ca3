#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/profiles/profile_records.hpp"
#include "error/result.hpp"

// Reading a downloaded subscription: the body must be a profile, and the
// headers may carry usage figures, an update interval, a file name and the
// provider's web page. Does no input or output.
//
//   QN_TRY(auto meta, prfitem::parse_remote_response(url, reply.headers.entries(), reply.text));
namespace prfitem {

struct RemoteProfileMeta {
  std::optional<PrfExtra> extra;
  std::optional<std::uint64_t> update_interval;  // minutes
  std::optional<std::string> file_name;
  std::optional<std::string> home;
  std::string_view text;  // the body without leading byte-order marks
};

// Carried by the failure; its text is the failure's message.
enum class RemoteProfileError { InvalidYaml, MissingProxies };
std::string_view remote_profile_error_text(RemoteProfileError error);

using ResponseHeaders = std::vector<std::pair<std::string, std::string>>;

// `headers` in the order of the response's header map: names in order of
// first appearance, the values of one name together.
Result<RemoteProfileMeta> parse_remote_response(std::string_view request_url, const ResponseHeaders& headers,
                                                std::string_view body);

}  // namespace prfitem
