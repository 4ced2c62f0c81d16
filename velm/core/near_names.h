// The name a user may have meant where a name is not known: one function for every place that
// refuses a name (a command or option, a keyword argument, a node, a section class, a body), so
// that each says "did you mean ..." alike (text.h words the hint).
//
//   nearest_name("Skidd", {"Skid", "Hook"}) == "Skid"
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

// The name of `known` nearest `name` where one is near enough to be what was meant, else none. A
// letter of another case counts half a change; a letter added, left out, changed, or two neighbours
// swapped, one change each; a name is near within one change for every eight letters of both names
// together, within one change where both names have three letters or more, and in another case
// alone at any length: 'Skidd' is near 'Skid', 'skid' near 'Skid', 'mas' near 'mass', 'knd' near
// 'kind', 'ea' near 'EA'; 'C9' is not near 'C1', nor 'x' near 'y'. Ties go to the first in
// `known`. Where none is near so, a name cut short is near the whole: a name of four letters or
// more that is the start of a known one of at most twice its length, in any case
// ('IMCA_pin_diam' of 'IMCA_pin_diameter'), the shortest of those it starts where each longer one
// starts with that too ('estimate_wire' of 'estimate_wire_properties', not of
// 'estimate_wire_properties_from_user_data'), none where they go different ways.
std::optional<std::string> nearest_name(std::string_view name,
                                        const std::vector<std::string>& known);

// The name of `known` nearest `name` however many changes apart, the first of equally near ones;
// none when `known` holds no other name. For a line that names the nearest of a few known names
// even where none is near enough for nearest_name.
std::optional<std::string> closest_name(std::string_view name,
                                        const std::vector<std::string>& known);

}  // namespace velm
