#include "core/manager/fallback_template.hpp"

namespace runtime_file {

yaml::Mapping fallback_config(const IClashTemp& user_template) {
  yaml::Mapping config = IClashTemp::default_template().mapping;
  const yaml::Mapping& user = user_template.mapping;
  config.insert("mixed-port", IClashTemp::read_port(user, "mixed-port", IClashTemp::kDefaultMixedPort));
  config.insert("socks-port", IClashTemp::read_port(user, "socks-port", IClashTemp::kDefaultSocksPort));
  config.insert("port", IClashTemp::read_port(user, "port", IClashTemp::kDefaultPort));
  return config;
}

}  // namespace runtime_file
