// JSON for every --json output: nlohmann's ordered object, so fields come out
// in the order they were added, escaped by the library.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <string_view>

namespace veskctl {

using Json = nlohmann::ordered_json;

// A printer's reply bytes as a JSON string: bytes beyond ASCII are taken as
// Latin-1, so any reply makes well-formed JSON.
Json json_text(std::string_view bytes);
// The value on one line, everything beyond ASCII escaped.
void put_json(std::FILE* file, const Json& value);
// What an action did, on out: `line` (with its line end) as text, or with
// --json the object `fields`.
void put_done(std::FILE* file, bool json, const std::string& line, const Json& fields);

} // namespace veskctl
