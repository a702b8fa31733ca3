#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "record/record.hpp"

// The JSON answers four probes read, each into a record with exactly the
// member it uses. Reading is strict: the member must be there once, with
// its type; other members are skipped.
//
//   Result<disney_plus::DeviceResponse> device = json::from_text<disney_plus::DeviceResponse>(body);
namespace media_unlock {

namespace disney_plus {
struct TokenResponse {
  std::string refresh_token;
  static const record::Table<TokenResponse>& record_table();
};
struct DeviceResponse {
  std::string assertion;
  static const record::Table<DeviceResponse>& record_table();
};
}  // namespace disney_plus

namespace bahamut {
struct DeviceResponse {
  std::string deviceid;
  static const record::Table<DeviceResponse>& record_table();
};
}  // namespace bahamut

namespace netflix {
struct FastLocation {
  std::string country;
  static const record::Table<FastLocation>& record_table();
};
struct FastTarget {
  FastLocation location;
  static const record::Table<FastTarget>& record_table();
};
struct FastResponse {
  std::vector<FastTarget> targets;
  static const record::Table<FastResponse>& record_table();
};
}  // namespace netflix

namespace bilibili {
struct BilibiliResponse {
  std::int64_t code = 0;
  static const record::Table<BilibiliResponse>& record_table();
};
}  // namespace bilibili

}  // namespace media_unlock
