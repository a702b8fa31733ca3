#include <boost/url/parse.hpp>

#include "setup/preset/subscription.hpp"

namespace preset {
namespace {

constexpr std::string_view kGeneralMessage =
    "请在 subscription.txt 中填写一行真实的 HTTPS 公开订阅地址，勿带账号密码、空格或 # 片段。";
constexpr std::string_view kEncodeMessage = "请将地址中的中文和特殊字符进行 URL 编码。";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// The strict parser refuses bytes that a browser's address bar (and the
// core) take as they are; they are escaped for the parse only, so the
// character check below gives its own message for them.
std::string lenient_form(std::string_view text) {
  constexpr std::string_view kTolerated = "\"<>^`{|}";
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || kTolerated.find(c) != std::string_view::npos) {
      constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
      continue;
    }
    out += c;
  }
  return out;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool acceptable(std::string_view text) {
  if (text.size() > kMaxUrlBytes) return false;
  if (text.find_first_of(" \r\n\t#\\") != std::string_view::npos) return false;
  const std::string parse_form = lenient_form(text);
  auto parsed = boost::urls::parse_uri(parse_form);
  if (!parsed) return false;
  if (lower(parsed->scheme()) != "https") return false;
  if (parsed->has_userinfo()) return false;
  std::string host(parsed->encoded_host_address());
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) return false;
  if (host == "example.com") return false;
  constexpr std::string_view kInvalid = ".invalid";
  if (host.size() >= kInvalid.size() && std::string_view(host).substr(host.size() - kInvalid.size()) == kInvalid)
    return false;
  return true;
}

}  // namespace

Result<std::string> URL(std::string_view text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.size() > 2 && text.substr(0, 3) == kByteOrderMark) text.remove_prefix(3);
  text = trim(text);
  if (!acceptable(text)) return Error(std::string(kGeneralMessage));
  for (char c : text) {
    if (c < '!' || c > '~') return Error(std::string(kEncodeMessage));
  }
  return std::string(text);
}

Status checkRedirect(std::string_view target, std::size_t requests_made) {
  // The first request and four redirects.
  constexpr std::size_t kMaxRequests = 5;
  if (requests_made >= kMaxRequests) return Error("too many redirects");
  QN_TRY(std::string ignored, URL(target));
  (void)ignored;
  return {};
}

}  // namespace preset
