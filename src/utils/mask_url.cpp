/*
 * Rebuilds URLs piece by piece with their private parts replaced by "***". mask_url cuts the text
 * at "#", then "?", then at the first slash after the authority, and gives each part to its own
 * append function, which writes to one shared output string. mask_urls_in_text finds the URLs in
 * running text and passes each through mask_url, copying what lies between unchanged.
 */
#include "utils/mask_url.hpp"

#include <algorithm>

#include "brookwend/text.hpp"

namespace help {
namespace {

constexpr std::string_view kMask = "***";
// The bound is inclusive: a 16-byte segment stays, one of 17 is masked.
constexpr std::size_t kLongSegment = 17;

// Empty pieces are kept, so joining restores every separator: "/a//b" gives "", "a", "", "b", and
// an empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    auto at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

void append_joined(std::string& out, const std::vector<std::string>& pieces, char separator) {
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out.push_back(separator);
    out += pieces[i];
  }
}

// "scheme://" and the authority, with any user:password@ replaced.
void append_head(std::string& out, std::string_view head) {
  auto scheme_end = head.find("://");
  if (scheme_end == std::string_view::npos) {
    out += head;
    return;
  }
  std::string_view authority = head.substr(scheme_end + 3);
  // The last "@" counts, so one inside a password stays in the masked part: "u:p@x@host" becomes
  // "***@host".
  auto at = authority.rfind('@');
  out += head.substr(0, scheme_end + 3);
  if (at == std::string_view::npos) {
    out += authority;
    return;
  }
  out += kMask;
  out += authority.substr(at);
}

void append_path(std::string& out, std::string_view path) {
  append_joined(out, mask_long_segments(split(path, '/')), '/');
}

// Every value is masked, and so is a parameter without "=": a bare token is as
// secret as a value, whatever its length.
void append_query(std::string& out, std::string_view query) {
  std::vector<std::string> params;
  for (std::string_view param : split(query, '&')) {
    auto eq = param.find('=');
    if (eq != std::string_view::npos) {
      params.push_back(std::string(param.substr(0, eq + 1)) + std::string(kMask));
    } else {
      // An empty parameter stays empty: "a=1&&b" becomes "a=***&&***".
      params.emplace_back(param.empty() ? std::string_view() : kMask);
    }
  }
  append_joined(out, params, '&');
}

// Whether the text begins with Unicode white space. One character is at most
// four bytes; trimming that window shows whether its front is white space.
bool starts_with_space(std::string_view text) {
  std::string_view window = text.substr(0, 4);
  std::string_view trimmed = brookwend::trim_unicode_space(window);
  return trimmed.empty() || trimmed.data() != window.data();
}

bool ends_url(std::string_view rest) {
  char c = rest.front();
  return c == '"' || c == '\'' || c == ')' || c == ']' || starts_with_space(rest);
}

std::size_t url_length(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ends_url(text.substr(i))) return i;
  }
  return text.size();
}

}  // namespace

std::vector<std::string> mask_long_segments(const std::vector<std::string_view>& pieces) {
  std::vector<std::string> out;
  out.reserve(pieces.size());
  for (std::string_view piece : pieces) {
    out.emplace_back(piece.size() >= kLongSegment ? kMask : piece);
  }
  return out;
}

std::string mask_url(std::string_view url) {
  std::string out;
  // The fragment is cut first because a "?" after "#" belongs to it and must not start a query.
  auto hash = url.find('#');
  std::string_view fragment = hash == std::string_view::npos ? std::string_view() : url.substr(hash + 1);
  std::string_view rest = url.substr(0, hash);
  auto question = rest.find('?');
  std::string_view base = rest.substr(0, question);

  auto scheme_end = base.find("://");
  // The search starts behind "://" so that its own slashes are not taken for the path.
  auto head_end = scheme_end == std::string_view::npos ? base.size() : base.find('/', scheme_end + 3);
  if (head_end == std::string_view::npos) head_end = base.size();
  append_head(out, base.substr(0, head_end));
  if (head_end < base.size()) append_path(out, base.substr(head_end));
  if (question != std::string_view::npos) {
    out.push_back('?');
    append_query(out, rest.substr(question + 1));
  }
  if (hash != std::string_view::npos) {
    out.push_back('#');
    if (!fragment.empty()) out += kMask;
  }
  return out;
}

std::string mask_urls_in_text(std::string_view text) {
  std::string out;
  for (;;) {
    // npos is the largest value, so min picks the earlier match even when one scheme is absent.
    auto start = std::min(text.find("http://"), text.find("https://"));
    if (start == std::string_view::npos) {
      out += text;
      return out;
    }
    out += text.substr(0, start);
    text.remove_prefix(start);
    std::size_t length = url_length(text);
    out += mask_url(text.substr(0, length));
    text.remove_prefix(length);
  }
}

}  // namespace help
