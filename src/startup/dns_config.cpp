#include <system_error>

#include "logging/log.hpp"
#include "startup/init.hpp"
#include "utils/dirs.hpp"
#include "utils/yaml_file.hpp"
#include "yaml/mapping.hpp"
#include "yaml/writer.hpp"

namespace init {
namespace fs = std::filesystem;
using logging::LogCategory;
using yaml::Mapping;
using yaml::Sequence;
using yaml::YamlValue;

namespace {

constexpr std::string_view kLogModule = "app_lib::utils::init";

Mapping mapping(std::initializer_list<std::pair<std::string_view, YamlValue>> entries) {
  Mapping out;
  for (const auto& [key, value] : entries) out.insert(YamlValue(key), value);
  return out;
}

Sequence texts(std::initializer_list<std::string_view> items) {
  Sequence out;
  for (auto item : items) out.emplace_back(item);
  return out;
}

}  // namespace

YamlValue default_dns_config() {
  Mapping fallback_filter = mapping({
      {"geoip", true},
      {"geoip-code", "CN"},
      {"ipcidr", texts({"240.0.0.0/4", "0.0.0.0/32"})},
      {"domain", texts({"+.google.com", "+.facebook.com", "+.youtube.com"})},
  });
  Mapping dns = mapping({
      {"enable", true},
      {"ipv6", true},
      {"listen", ":53"},
      {"enhanced-mode", "fake-ip"},
      {"fake-ip-range", "198.18.0.1/16"},
      {"fake-ip-range6", "fdfe:dcba:9876::1/64"},
      {"fake-ip-filter-mode", "blacklist"},
      {"prefer-h3", false},
      {"respect-rules", false},
      {"use-hosts", false},
      {"use-system-hosts", false},
      {"fake-ip-filter", texts({"*.lan", "*.local", "*.arpa", "time.*.com", "ntp.*.com", "+.market.xiaomi.com",
                                "localhost.ptlogin2.qq.com", "*.msftncsi.com", "www.msftconnecttest.com"})},
      {"default-nameserver", texts({"system", "223.6.6.6", "8.8.8.8", "2400:3200::1", "2001:4860:4860::8888"})},
      {"nameserver", texts({"8.8.8.8", "https://doh.pub/dns-query", "https://dns.alidns.com/dns-query"})},
      {"fallback", Sequence()},
      {"nameserver-policy", Mapping()},
      {"proxy-server-nameserver", Sequence()},
      {"direct-nameserver", Sequence()},
      {"direct-nameserver-follow-policy", false},
      {"fallback-filter", std::move(fallback_filter)},
  });
  return mapping({{"dns", std::move(dns)}, {"hosts", Mapping()}});
}

runtime::Task<Status> init_dns_config() {
  YamlValue document = default_dns_config();
  QN_CO_TRY(fs::path home, dirs::app_home_dir());
  fs::path path = home / "dns_config.yaml";
  // Anything standing there, even a folder or a broken file, is the user's.
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (!ec && fs::exists(status)) co_return Status{};
  QN_LOG_INFO(LogCategory::Setup, "Creating default DNS config file");
  auto encode = [&document] { return yaml::emit(document); };
  auto saving = help::save_yaml(path, encode, std::string("# Tarnwell DNS Config"));
  co_return co_await std::move(saving);
}

}  // namespace init
