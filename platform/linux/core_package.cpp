#include "platform/core_package.hpp"

#include <zlib.h>

#include <array>

namespace platform {

CoreAsset core_asset() { return {"mihomo-linux-amd64-v2", "gz"}; }

Result<std::string> unpack_core(std::string_view archive) {
  z_stream stream{};
  // 16 + MAX_WBITS: a gzip wrapper only.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return Error("failed to extract the core");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(archive.data()));
  stream.avail_in = static_cast<uInt>(archive.size());
  std::string out;
  std::array<char, 64 * 1024> chunk{};
  int state = Z_OK;
  while (state == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = static_cast<uInt>(chunk.size());
    state = inflate(&stream, Z_NO_FLUSH);
    out.append(chunk.data(), chunk.size() - stream.avail_out);
    if (state == Z_BUF_ERROR && stream.avail_in == 0) break;
  }
  const bool header_read = stream.total_in > 0 && state != Z_DATA_ERROR;
  inflateEnd(&stream);
  if (!header_read) return Error("invalid core archive");
  if (state != Z_STREAM_END) return Error("failed to extract the core");
  if (out.empty()) return Error("the core archive is empty");
  return out;
}

}  // namespace platform
