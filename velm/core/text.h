// Texts written exactly as the system writes them (Python 3's repr, str and format specs).
//
//   repr_real(1e-05) == "1e-05";  repr_str("it's") == "\"it's\"";
//   pyformat("{:.3f}", Value(-0.0001)) == "-0.000"
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "velm/core/value.h"

namespace velm {

// Python's repr of a real: the shortest text that reads back, ".0" for whole values, exponent form
// below 1e-4 and from 1e16 on; nan, inf, -inf, -0.0.
std::string repr_real(double d);
std::string repr_int(int64_t i);
// Python's repr of a text: single quotes, or double quotes when it holds a single quote and no
// double one; backslash escapes for the quote, backslash, \t, \n, \r and other non-printables
// (\x.., \u...., \U........).
std::string repr_str(std::string_view s);
// The text between the given quote character (' or "), escaped as repr_str escapes it, so that it
// reads back as the same text inside a model script.
std::string quoted(std::string_view s, char quote = '\'');
// True when the text is valid UTF-8 and every character is printable as Python's str.isprintable()
// counts it (no line breaks, tabs or other control characters); true for the empty text.
bool is_printable_text(std::string_view s);

// Python's str.format with one argument: pyformat("{:.3f}", v), pyformat("{}", v),
// pyformat("L={0:>8.2f}m", v). Supports fill, align, sign, '#', '0', width, grouping, precision and
// the types e, E, f, F, g, G, %, d, s and none, with Python's rounding and Python's error texts.
// The types b, c, n, o, x and X, conversions ("{!r}"), nested fields and attribute or item lookups
// in a field are refused with a ValueError.
std::string pyformat(std::string_view spec, const Value& v);
// Python's format(value, format_spec) for a bare spec ("" or ".3f").
std::string format_value(const Value& v, std::string_view format_spec);

// The hint of the name of `known` nearest `name` (near_names.h): "did you mean 'Skid'?", the name
// as a script writes it, or empty where no name is near.
//   throw ValueError("No node with name 'skid'" + did_you_mean_hint("skid", scene.node_names()));
std::string did_you_mean(std::string_view name, const std::vector<std::string>& known);
// The hint that names `meant`: "did you mean 'Skid'?".
std::string did_you_mean(std::string_view meant);
// The hint as it follows an error's message, "\n\nhint: did you mean 'Skid'?", or empty.
std::string did_you_mean_hint(std::string_view name, const std::vector<std::string>& known);

}  // namespace velm
