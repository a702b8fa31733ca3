#include "feat/proxy_view/changed_view.hpp"

#include <fmt/format.h>

#include "config_render/siphash.hpp"

namespace feat::proxy_view {

std::string view_fingerprint(std::string_view view_text) {
  config_render::SipHasher13 hasher;
  hasher.write_str(view_text);
  return fmt::format("{:016x}", hasher.finish());
}

std::string changed_view_answer(std::string view_text, const std::optional<std::string>& known) {
  const std::string fingerprint = view_fingerprint(view_text);
  const std::string head = fmt::format(R"({{"fingerprint":"{}","view":)", fingerprint);
  if (known == fingerprint) return head + "null}";
  std::string answer;
  answer.reserve(head.size() + view_text.size() + 1);
  answer += head;
  answer += view_text;
  answer += '}';
  return answer;
}

}  // namespace feat::proxy_view
