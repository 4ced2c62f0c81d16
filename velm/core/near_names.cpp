#include "velm/core/near_names.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace velm {

namespace {

// Costs in half changes, so that a letter of another case costs one.
constexpr size_t kChange = 2;
constexpr size_t kCase = 1;

size_t letter_cost(char a, char b) {
  if (a == b) return 0;
  const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
  return lower(a) == lower(b) ? kCase : kChange;
}

// The changes (in half changes) that make `a` into `b`, letters added, left out, changed and
// neighbours swapped; past `limit` any number above it.
size_t distance(std::string_view a, std::string_view b, size_t limit) {
  const size_t length_apart = (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
  if (length_apart * kChange > limit) return limit + 1;
  // Three rows of the table: two back, the one before and this one.
  std::vector<size_t> before2(b.size() + 1), before(b.size() + 1), row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) before[j] = j * kChange;
  for (size_t i = 1; i <= a.size(); ++i) {
    row[0] = i * kChange;
    size_t least = row[0];
    for (size_t j = 1; j <= b.size(); ++j) {
      row[j] = std::min({before[j] + kChange, row[j - 1] + kChange,
                         before[j - 1] + letter_cost(a[i - 1], b[j - 1])});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1] && a[i - 1] != a[i - 2])
        row[j] = std::min(row[j], before2[j - 2] + kChange);
      least = std::min(least, row[j]);
    }
    if (least > limit) return limit + 1;
    std::swap(before2, before);
    std::swap(before, row);
  }
  return before[b.size()];
}

}  // namespace

namespace {

// The name of `known` fewest changes from `name`, the first of equally near ones, among those
// within `limit_of(candidate)` half changes of it (`name` itself left out).
template <class Limit>
std::optional<std::string> least_changed(std::string_view name,
                                         const std::vector<std::string>& known, Limit limit_of) {
  std::optional<std::string> best;
  size_t best_distance = std::numeric_limits<size_t>::max();
  for (const std::string& candidate : known) {
    if (candidate == name) continue;
    const size_t limit = limit_of(candidate);
    const size_t d = distance(name, candidate, std::min(limit, best_distance - 1));
    if (d <= limit && d < best_distance) {
      best = candidate;
      best_distance = d;
    }
  }
  return best;
}

}  // namespace

// The name of `known` that `name` cuts short: `name`, of four letters or more, is the start of it
// (in any case) and at least half of it, and of every other such name, longer, it is the start
// too; none where the names it starts go different ways ('MBL_' of 'MBL_wire' and 'MBL_total').
std::optional<std::string> cut_short(std::string_view name, const std::vector<std::string>& known) {
  constexpr size_t kLeast = 4;
  if (name.size() < kLeast) return std::nullopt;
  const auto starts = [](std::string_view whole, std::string_view start) {
    return whole.size() > start.size() &&
           std::equal(start.begin(), start.end(), whole.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) ==
                    std::tolower(static_cast<unsigned char>(b));
           });
  };
  const std::string* shortest = nullptr;
  for (const std::string& candidate : known)
    if (starts(candidate, name) && (!shortest || candidate.size() < shortest->size()))
      shortest = &candidate;
  if (!shortest || 2 * name.size() < shortest->size()) return std::nullopt;
  for (const std::string& candidate : known)
    if (starts(candidate, name) && candidate != *shortest && !candidate.starts_with(*shortest))
      return std::nullopt;
  return *shortest;
}

std::optional<std::string> nearest_name(std::string_view name,
                                        const std::vector<std::string>& known) {
  // Near: a change for every eight letters of both names together, in half changes, and at least
  // one change between names of three letters or more. Measured on every name list of the program
  // (the classes' members, keyword arguments, the names scripts know, the command line, the
  // examples' nodes): the one change makes 3- and 4-letter names near their one-letter typos
  // ('mas', 'knd'); the real names that it makes near one another are alike (cog and cogx, dia and
  // diaA, tag and tags), while one or two letters leave too little to tell a typo from another
  // name. A name in another case alone is near at any length ('ea' for 'EA').
  const std::optional<std::string> near =
      least_changed(name, known, [&](const std::string& candidate) {
        const size_t per_eight_letters = (name.size() + candidate.size()) / 4;
        const bool both_three_or_more = name.size() >= 3 && candidate.size() >= 3;
        const bool case_only =
            std::equal(name.begin(), name.end(), candidate.begin(), candidate.end(),
                       [](char a, char b) { return letter_cost(a, b) < kChange; });
        return std::max({per_eight_letters, both_three_or_more ? kChange : 0,
                         case_only ? name.size() * kCase : 0});
      });
  return near ? near : cut_short(name, known);
}

std::optional<std::string> closest_name(std::string_view name,
                                        const std::vector<std::string>& known) {
  return least_changed(name, known,
                       [](const std::string&) { return std::numeric_limits<size_t>::max() - 1; });
}

}  // namespace velm
