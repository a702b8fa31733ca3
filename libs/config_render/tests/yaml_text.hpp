#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "error/testing/result_assertions.hpp"
#include "yaml/reader.hpp"
#include "yaml/writer.hpp"

namespace config_render::testing {

inline yaml::Mapping mapping(std::string_view text) {
  auto value = yaml::parse(text);
  QN_EXPECT_OK(value) << text;
  if (!value.ok() || !value->is_mapping()) return {};
  return std::move(value->as_mapping());
}

inline std::string text(const yaml::Mapping& m) {
  auto out = yaml::emit(yaml::YamlValue(m));
  QN_EXPECT_OK(out);
  return out.ok() ? *out : std::string();
}

// The emitted form of a YAML text, so expectations can be written in flow
// style and compared in block style, order included.
inline std::string canonical(std::string_view yaml_text) { return text(mapping(yaml_text)); }

}  // namespace config_render::testing
