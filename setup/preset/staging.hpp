#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error/result.hpp"

// The first configuration handed to the client as files: settings, core
// template, profile list and one local profile that takes its nodes from
// the subscription as a provider, with the two rule sets.
//   QN_CHECK(preset::Stage(staging_dir, url, inspection.provider_text));
namespace preset {

// The profile `profiles/LPublicFeed.yaml` for this subscription URL.
std::string Render(std::string_view url);

Status Stage(const std::filesystem::path& dir, std::string_view url, std::string_view provider_text);

// The staged texts, also for the tests that hold the client to them.
std::string profiles_text(long long updated);
std::string_view settings_text();
std::string_view core_template_text();

}  // namespace preset
