# Writes the ISO 3166-1 table of Debian's iso-codes as C++ source:
# cmake -DINPUT=<iso_3166-1.json> -DOUTPUT=<file.cpp> -P gen_country_codes.cmake
file(READ ${INPUT} document)
string(JSON count LENGTH "${document}" "3166-1")
if(NOT count EQUAL 249)
  message(FATAL_ERROR "${INPUT} lists ${count} countries, not 249")
endif()
math(EXPR last "${count} - 1")
set(rows "")
foreach(i RANGE ${last})
  string(JSON alpha2 GET "${document}" "3166-1" ${i} alpha_2)
  string(JSON alpha3 GET "${document}" "3166-1" ${i} alpha_3)
  string(JSON numeric GET "${document}" "3166-1" ${i} numeric)
  string(JSON name GET "${document}" "3166-1" ${i} name)
  string(REPLACE "\\" "\\\\" name "${name}")
  string(REPLACE "\"" "\\\"" name "${name}")
  string(APPEND rows "    {\"${alpha2}\", \"${alpha3}\", \"${numeric}\", \"${name}\"},\n")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from ${INPUT}; do not edit.
#include \"media_unlock/country_codes.hpp\"

namespace media_unlock {

std::span<const Country> countries() {
  static constexpr Country kCountries[] = {
${rows}  };
  return kCountries;
}

}  // namespace media_unlock
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
