#include "config/dns_config.hpp"

#include <system_error>

#include "logging/log.hpp"
#include "utils/yaml_file.hpp"
#include "yaml/writer.hpp"

namespace dns {

namespace {

constexpr std::string_view kLogModule = "dns::dns_config";

yaml::YamlValue list(std::initializer_list<std::string_view> items) {
  yaml::Sequence seq;
  for (std::string_view item : items) seq.emplace_back(item);
  return seq;
}

yaml::Mapping fallback_filter() {
  yaml::Mapping filter;
  filter.insert("geoip", true);
  filter.insert("geoip-code", "CN");
  filter.insert("ipcidr", list({"240.0.0.0/4", "0.0.0.0/32"}));
  filter.insert("domain", list({"+.google.com", "+.facebook.com", "+.youtube.com"}));
  return filter;
}

yaml::Mapping dns_section() {
  yaml::Mapping dns;
  dns.insert("enable", true);
  dns.insert("ipv6", true);
  dns.insert("listen", ":53");
  dns.insert("enhanced-mode", "fake-ip");
  dns.insert("fake-ip-range", "198.18.0.1/16");
  dns.insert("fake-ip-range6", "fdfe:dcba:9876::1/64");
  dns.insert("fake-ip-filter-mode", "blacklist");
  dns.insert("prefer-h3", false);
  dns.insert("respect-rules", false);
  dns.insert("use-hosts", false);
  dns.insert("use-system-hosts", false);
  dns.insert("fake-ip-filter", list({"*.lan", "*.local", "*.arpa", "time.*.com", "ntp.*.com", "+.market.xiaomi.com",
                                     "localhost.ptlogin2.qq.com", "*.msftncsi.com", "www.msftconnecttest.com"}));
  dns.insert("default-nameserver", list({"system", "223.5.5.5", "8.8.8.8", "2400:3200::1", "2001:4860:4860::8888"}));
  dns.insert("nameserver", list({"8.8.8.8", "https://doh.pub/dns-query", "https://dns.alidns.com/dns-query"}));
  dns.insert("fallback", yaml::Sequence());
  dns.insert("nameserver-policy", yaml::Mapping());
  dns.insert("proxy-server-nameserver", yaml::Sequence());
  dns.insert("direct-nameserver", yaml::Sequence());
  dns.insert("direct-nameserver-follow-policy", false);
  dns.insert("fallback-filter", fallback_filter());
  return dns;
}

}  // namespace

yaml::Mapping default_dns_config() {
  yaml::Mapping config;
  config.insert("dns", dns_section());
  config.insert("hosts", yaml::Mapping());
  return config;
}

runtime::Task<Status> create_default_dns_config(std::filesystem::path home) {
  std::filesystem::path path = home / kDnsConfigFile;
  // Only a successful lookup means something is there; a path that cannot be
  // looked up (dangling or looping link, unreadable) gets the default written.
  std::error_code error;
  std::filesystem::file_status status = std::filesystem::status(path, error);
  if (!error && status.type() != std::filesystem::file_type::not_found) co_return Status();
  QN_LOG_INFO(logging::LogCategory::Setup, "Creating default DNS config file");
  auto task = help::save_yaml(
      std::move(path), [] { return yaml::emit(yaml::YamlValue(default_dns_config())); },
      std::optional<std::string>(kDnsConfigHeader));
  co_return co_await std::move(task);
}

}  // namespace dns
