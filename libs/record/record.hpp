#pragma once

// Everything a record definition needs: tables, enums, the JSON, YAML and
// declaration bindings.

#include "json/decode.hpp"
#include "record/codecs.hpp"
#include "record/enum.hpp"
#include "record/table.hpp"
#include "record/yaml_io.hpp"
