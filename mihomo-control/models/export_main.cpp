// Writes the front end's declaration files of the core API types:
//   mihomo_declarations [folder] [--large-integer-type=T] [--optional-map-values]

#include <fmt/format.h>

#include <cstdio>
#include <string_view>

#include "declare/typescript.hpp"
#include "mihomo-control/models/declared_types.hpp"

// Turns the command line into export settings, hands them to the exporter once, and reports a
// failure on stderr with exit status 1.
int main(int argc, char** argv) {
  declare::ExportSettings settings;
  constexpr std::string_view kLargeInteger = "--large-integer-type=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--optional-map-values") {
      settings.optional_map_values = true;
    } else if (arg.starts_with(kLargeInteger)) {
      // The text after the equals sign is copied whole: `--large-integer-type=bigint` stores
      // `bigint`.
      settings.large_integer_type = std::string(arg.substr(kLargeInteger.size()));
    } else {
      // An argument matching neither option becomes the folder; with several, the last wins.
      settings.export_folder = std::string(arg);
    }
  }
  const Status written = mihomo::export_declarations(settings);
  if (!written.ok()) {
    fmt::print(stderr, "{:#}\n", written.error());
    return 1;
  }
  return 0;
}
