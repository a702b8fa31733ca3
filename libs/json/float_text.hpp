#pragma once

#include <string>

namespace json {

// The text a float takes in written JSON: the shortest digits that read back
// as the same value, in plain notation for moderate exponents and as
// "1e20" / "1.5e-7" otherwise, always with a fraction or an exponent
// ("2.0"). Non-finite values have no JSON form; callers write null.
std::string float_json_text(double value);

// The text a float takes inside a decoding failure ("floating point `1.5`"):
// the shortest digits in plain notation, with ".0" added to whole numbers.
std::string float_message_text(double value);

}  // namespace json
