// The search of smart mode for the governing load case of each column (see governing_search.h).
#include "velm_rigging/analysis/governing_search.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <utility>

#include "velm/core/errors.h"
#include "velm_rigging/analysis/tackle_study_rules.h"

namespace velm_rigging {

namespace {

using Directions = GoverningSearch::Directions;
using Friction = GoverningSearch::Friction;

// A change of a value no larger than this, in the request's unit, is no change: ten times the
// solver's tolerance on the forces of a balance.
constexpr double kNoChange = 1e-5;

// The passes of single turns of the descent: each costs at most one load case per column and
// variation (and one for all turns that raised it at once), and most columns are settled by the
// first.
constexpr size_t kDescentPasses = 3;
// The search runs its load cases in batches of at most this many, so that the timeline holds no
// more of them at a time (a 64-padeye rig asks for tens of thousands).
constexpr size_t kCheckBatch = 2048;
// After the passes a lift point's angles turn from at most this many rounds of further starts.
constexpr size_t kExtraStarts = 8;
// Friction: in its best load case a column tries every friction choice, and climbs in the ones
// that raise it most, at most this many, each for at most this many passes.
constexpr size_t kFrictionClimbs = 3;
constexpr size_t kFrictionPasses = 2;
// Friction choices that give a value within this part of it act on it alike.
constexpr double kFrictionAlike = 0.001;
// Escape: at a load case that no single turn raises, a column climbs again with one of its
// strongest variations held turned, for at most this many passes of single turns in all.
constexpr size_t kEscapePasses = 12;
constexpr size_t kKicks = 4;       // the strongest variations held, a climb each (and as many more)
constexpr size_t kKickPasses = 3;  // passes of one such climb
// And it tries every corner of this many variations that move it most there.
constexpr size_t kStrongest = 4;
// The most load cases of an item's escape, and of a lift point load's, which settles and tries
// the corners of its strongest variations but climbs with none held (the effort goes to what
// governs a verdict).
size_t item_escape(size_t n) {
  return kEscapePasses * (n + 1);
}
size_t lift_point_escape(size_t n) {
  return kDescentPasses * (n + 1) + (size_t{1} << std::min(n, kStrongest));
}
// A single turn that moves a value by no more than this part of it does not move it.
constexpr double kPlateau = 1e-4;

constexpr double kNothing = -std::numeric_limits<double>::infinity();

// A single turn that an item's escape may hold turned: what ranks it (either how many slings and
// grommets it changes between slack and carrying, or how tied those are to the value: the other is
// 0 for every kick of a list), how much it moves the value, and the variation.
struct Kick {
  size_t changes = 0;  // kick_variations': how many it changes
  double ties = 0.0;   // tied_kicks': how tied they are, a sum of cosines
  double moved = 0.0;
  size_t variation = 0;
  // How many more slack slings and grommets it makes take load than carrying ones slack (where
  // positive, it opens a load path).
  long opens = 0;
};
// The variations of the kicks that rank first, those that move the value most among equals; at
// most kKicks.
std::vector<size_t> first_kicks(std::vector<Kick> kicks) {
  std::stable_sort(kicks.begin(), kicks.end(), [](const Kick& a, const Kick& b) {
    if (a.changes != b.changes) return a.changes > b.changes;
    return a.ties != b.ties ? a.ties > b.ties : a.moved > b.moved;
  });
  std::vector<size_t> out;
  for (size_t i = 0; i < std::min(kicks.size(), kKicks); ++i) out.push_back(kicks[i].variation);
  return out;
}
// Whether kick `a` opens more than kick `b`, or as many and ranks higher, or ranks alike and moves
// the value more.
bool opens_more(const Kick& a, const Kick& b) {
  if (a.opens != b.opens) return a.opens > b.opens;
  if (a.changes != b.changes) return a.changes > b.changes;
  if (a.ties != b.ties) return a.ties > b.ties;
  return a.moved > b.moved;
}
// Puts second in `out` (the first kicks) the kick that opens most, the most tied among equals,
// where it is not first: the slings it makes take load were slack, so their tensions moved with
// nothing and they rank low by how tied they are. It takes its own place in `out`, else the
// last.
void put_opening_second(std::vector<size_t>& out, const std::vector<Kick>& kicks) {
  const Kick* opening = nullptr;
  for (const Kick& kick : kicks)
    if (kick.opens > 0 && (!opening || opens_more(kick, *opening))) opening = &kick;
  if (!opening || out.size() <= 1 || opening->variation == out.front()) return;
  const size_t v = opening->variation;
  if (const auto at = std::find(out.begin(), out.end(), v); at != out.end())
    out.erase(at);
  else
    out.pop_back();
  out.insert(out.begin() + 1, v);
}

// The search keeps the values of the load cases it ran up to this many numbers (256 MB), so that a
// load case that several columns ask for runs once.
constexpr size_t kKeptValues = size_t{1} << 25;

}  // namespace

bool within_rounding(double a, double b) {
  return std::abs(a - b) <= kRounding * std::max({1.0, std::abs(a), std::abs(b)});
}

size_t first_of_the_most(const std::vector<double>& values, const std::vector<size_t>& indices,
                         int sense) {
  velm::check(!indices.empty(), "A choice needs something to choose from.");
  double most = kNothing;
  for (size_t index : indices) {
    velm::check(index < values.size(), "A choice's index lies beyond its values.");
    if (sense * values[index] > most) most = sense * values[index];
  }
  for (size_t index : indices) {
    const double v = sense * values[index];
    if (v >= most || within_rounding(v, most)) return index;
  }
  return indices.front();  // all NaN
}

int direction_of_change(double change) {
  return change < 0 && !within_rounding(change, 0.0) ? -1 : 1;
}

GoverningSearch::Packed GoverningSearch::turned(Packed d, size_t k) {
  d.flip(k);
  return d;
}

GoverningSearch::Packed::Packed(const Directions& d)
    : words_((d.size() + 63) / 64), size_(d.size()) {
  for (size_t k = 0; k < d.size(); ++k)
    if (d[k]) flip(k);
}

GoverningSearch::Directions GoverningSearch::Packed::directions() const {
  Directions d(size_);
  for (size_t k = 0; k < size_; ++k) d[k] = (*this)[k];
  return d;
}

std::strong_ordering GoverningSearch::Packed::operator<=>(const Packed& other) const {
  // The first bit that differs decides, the clear one first; where none does, the shorter.
  const size_t common = std::min(size_, other.size_);
  for (size_t w = 0; w * 64 < common; ++w) {
    uint64_t differ = words_[w] ^ other.words_[w];
    if (const size_t bits = common - w * 64; bits < 64) differ &= (uint64_t{1} << bits) - 1;
    if (differ != 0) {
      const int k = std::countr_zero(differ);
      return ((words_[w] >> k) & 1U) ? std::strong_ordering::greater : std::strong_ordering::less;
    }
  }
  return size_ <=> other.size_;
}

GoverningSearch::Shares GoverningSearch::shares(const Size& size) {
  Shares s;
  const size_t n = size.variations;
  if (n == 0 || size.columns == 0) return s;
  s.descend = size.columns * (n + 1) * kDescentPasses;
  if (size.friction_loadcases > 0)
    s.friction = size.columns * (std::min(size.friction_loadcases, size.columns) +
                                 kFrictionClimbs * kFrictionPasses * (n + 1));
  s.escape = size.items * item_escape(n) +
             (size.escaping - size.items + size.angles) * lift_point_escape(n);
  return s;
}

GoverningSearch::GoverningSearch(Setup setup, Runner run)
    : setup_(std::move(setup)), run_(std::move(run)) {
  const size_t n = setup_.variations;
  cols_.resize(setup_.columns.size());
  angle_.resize(setup_.columns.size());
  for (const SlackLoad& load : setup_.slack_loads) {
    velm::check(!load.column || *load.column < cols_.size(),
                "A slack load's column should be a column.");
    velm::check(load.lift_point_angles.size() % 2 == 0,
                "A slack load's lift-point angles should come in pairs.");
    largest_.push_back(load.largest_recorded);
  }
  Size size{cols_.size(), 0, n, 0, 0};
  for (const auto& cases : setup_.friction_cases) size.friction_loadcases += cases.size();
  for (size_t c = 0; c < cols_.size(); ++c) {
    const ColumnSetup& s = setup_.columns[c];
    velm::check(s.start.size() == n && s.friction.size() == setup_.friction_cases.size(),
                "A column should match the single variations and the friction sets.");
    cols_[c].setup = s;
    cols_[c].best = {s.start, s.friction};
    size.escaping += s.kind == Kind::Item || s.kind == Kind::LiftPoint;
    size.items += s.kind == Kind::Item;
    size.angles += s.kind == Kind::LiftAngle;
    if (s.kind == Kind::LiftAngle) {
      velm::check(!s.slack_loops.empty() || s.slack_own,
                  "An angle needs the loads that say where it is slack.");
      for (size_t l : s.slack_loops)
        velm::check(l < largest_.size(), "An angle's slack load should be a slack load.");
      velm::check(!s.slack_own || *s.slack_own < largest_.size(),
                  "An angle's slack load should be a slack load.");
      angle_[c] = true;
    }
    // At most as many friction choices as there are friction load cases.
    if (std::find(choices_.begin(), choices_.end(), s.friction) == choices_.end() &&
        choices_.size() < size.friction_loadcases)
      choices_.push_back(s.friction);
  }
  shares_ = shares(size);
}

// The angle of a lift point's load is noise where the lift point carries next to nothing: such a
// load case gives that angle nothing, so that the search seeks the loaded ones. Slack is what it is
// in the chapter: every sling and grommet on the lift point no more than 1 % of its largest load,
// or hanging on its lift points (and, by the chapter's rule, the lift point's own load too, or
// alone): at first the largest of the load case measured for it (run first) or the timeline's
// where that is larger; then the largest met in any load case of the search, as the chapter takes
// the largest of the load cases it reports. A load case judged loaded under a lower limit is judged
// again when the limit rises.
bool GoverningSearch::slack_in(size_t c, const std::vector<double>& loads) const {
  const ColumnSetup& s = cols_[c].setup;
  std::vector<bool> loops_slack(s.slack_loops.size());
  for (size_t i = 0; i < s.slack_loops.size(); ++i)
    loops_slack[i] = tackle_study_chapter::is_slack(loads[i], largest_[s.slack_loops[i]]);
  const bool own_slack =
      s.slack_own && tackle_study_chapter::is_slack(loads.back(), largest_[*s.slack_own]);
  return tackle_study_chapter::lift_point_slack_in(loops_slack, s.slack_own.has_value(), own_slack);
}

double GoverningSearch::slack_load_in(size_t l, const std::vector<double>& row) const {
  const SlackLoad& load = setup_.slack_loads[l];
  const std::vector<size_t>& angles = load.lift_point_angles;
  bool hangs = !angles.empty();
  for (size_t a = 0; hangs && a + 1 < angles.size(); a += 2)
    hangs = tackle_study_chapter::hangs_on(row[angles[a]], row[angles[a + 1]]);
  return tackle_study_chapter::lifting_tension(row[load.request], load.hanging_tension, hangs);
}

std::vector<double> GoverningSearch::slack_loads_in(size_t c,
                                                    const std::vector<double>& row) const {
  const ColumnSetup& s = cols_[c].setup;
  std::vector<double> loads;
  for (size_t l : s.slack_loops) loads.push_back(slack_load_in(l, row));
  if (s.slack_own) loads.push_back(slack_load_in(*s.slack_own, row));
  return loads;
}

double GoverningSearch::value_in(size_t c, const std::vector<double>& row) const {
  const ColumnSetup& s = cols_[c].setup;
  const double v = s.sense * row[s.request];
  if (std::isnan(v) || (angle_[c] && slack_in(c, slack_loads_in(c, row)))) return kNothing;
  return v;
}

double GoverningSearch::meet(size_t c, const Case& k, const std::vector<double>& row) {
  const double v = value_in(c, row);
  cols_[c].seen[k] = v;
  if (angle_[c]) cols_[c].load[k] = slack_loads_in(c, row);
  return v;
}

void GoverningSearch::take_if_better(size_t c, const Case& k, const std::vector<double>& row) {
  Column& col = cols_[c];
  const ColumnSetup& s = col.setup;
  const double quick = s.sense * row[s.request];
  if (!(quick > col.best_value + kNoChange)) return;  // NaN too
  // Only a better value is kept: a load case the column did not ask for and that does not raise it
  // (an angle where its lift point is slack) is met from the kept rows if it asks for it later.
  if (!(value_in(c, row) > col.best_value + kNoChange)) return;
  const double v = meet(c, k, row);
  col.best = k;
  col.best_value = v;
}

void GoverningSearch::raise_limits(const std::vector<std::vector<double>>& rows) {
  std::vector<bool> rose(largest_.size(), false);
  bool any = false;
  for (size_t l = 0; l < largest_.size(); ++l) {
    const size_t request = setup_.slack_loads[l].request;
    for (const auto& row : rows)
      if (row[request] > largest_[l]) {
        largest_[l] = row[request];
        rose[l] = any = true;
      }
  }
  if (!any) return;
  for (size_t c = 0; c < cols_.size(); ++c) {
    if (!angle_[c]) continue;
    const ColumnSetup& s = cols_[c].setup;
    if (std::none_of(s.slack_loops.begin(), s.slack_loops.end(),
                     [&](size_t l) { return rose[l]; }) &&
        !(s.slack_own && rose[*s.slack_own]))
      continue;
    // Slack under a lower limit stays slack: only loaded ones are judged again.
    Column& col = cols_[c];
    bool best_slack = false;
    for (auto& [k, v] : col.seen) {
      if (v == kNothing || !slack_in(c, col.load.at(k))) continue;
      v = kNothing;
      best_slack = best_slack || k == col.best;
    }
    if (!best_slack) continue;
    col.best_value = kNothing;
    for (const auto& [k, v] : col.seen)
      if (v > col.best_value + kNoChange) {
        col.best = k;
        col.best_value = v;
      }
  }
}

void GoverningSearch::keep(const Case& k, const std::vector<double>& row) {
  if (kept_ + row.size() > kKeptValues) {
    rows_.clear();
    values_.clear();
    kept_ = 0;
  }
  kept_ += row.size();
  rows_.insert_or_assign(k, values_.keep(row));
}

bool GoverningSearch::run(const Asked& asked, size_t limit) {
  const ToRun todo = to_run(asked, limit);
  RunOrder order;
  for (auto it = todo.cbegin(); it != todo.cend(); ++it) order.push_back(it);
  for (size_t from = 0; from < order.size(); from += kCheckBatch)
    if (!run_batch(order, from, std::min(order.size(), from + kCheckBatch))) return false;
  raise_by_met(asked);
  return true;
}

GoverningSearch::ToRun GoverningSearch::to_run(const Asked& asked, size_t limit) {
  ToRun todo;
  for (size_t i = 0; i < asked.size();) {
    // A column's trials, all or none; a load case run before is met at once.
    const size_t c = asked[i].first;
    size_t more = 0;
    size_t j = i;
    std::set<Case> mine;
    for (; j < asked.size() && asked[j].first == c; ++j) {
      const Case& k = asked[j].second;
      if (cols_[c].seen.contains(k) || todo.contains(k) || rows_.contains(k)) continue;
      more += mine.insert(k).second;
    }
    if (loadcases_ + todo.size() + more > limit) break;
    for (; i < j; ++i) {
      const Case& k = asked[i].second;
      if (cols_[c].seen.contains(k)) continue;
      const auto known = rows_.find(k);
      if (known == rows_.end())
        todo[k].push_back(c);
      else
        meet(c, k, kept_row(known));
    }
  }
  return todo;
}

bool GoverningSearch::run_batch(const RunOrder& order, size_t from, size_t to) {
  // The batch's values: those run ahead at once, the others from the runner.
  std::vector<std::vector<double>> got(to - from);
  std::vector<size_t> missing;
  for (size_t j = from; j < to; ++j)
    if (!take_ahead(order[j]->first, got[j - from])) missing.push_back(j);
  if (!missing.empty() && !run_trials(order, from, missing, got)) return false;
  raise_limits(got);
  for (size_t j = from; j < to; ++j) record(*order[j], got[j - from]);
  loadcases_ += to - from;
  return true;
}

bool GoverningSearch::take_ahead(const Case& k, std::vector<double>& values) {
  const auto known = ahead_.find(k);
  if (known == ahead_.end()) return false;
  values = std::move(known->second);
  ahead_kept_ -= values.size();
  ahead_.erase(known);
  return true;
}

bool GoverningSearch::run_trials(const RunOrder& order, size_t from,
                                 const std::vector<size_t>& missing,
                                 std::vector<std::vector<double>>& got) {
  std::vector<Trial> trials;
  for (size_t j : missing)
    trials.push_back({order[j]->first.first.directions(), order[j]->first.second,
                      order[j]->second.front(), loadcases_ + j - from + 1});
  // Threads that this batch leaves idle run what the escape is likely to ask next.
  const std::vector<Case> next = ahead_of(order, trials.size());
  for (const Case& k : next)
    trials.push_back({k.first.directions(), k.second,
                      *escape_at_ < escape_order_.size() ? escape_order_[*escape_at_] : 0,
                      ++ahead_run_, true});
  const auto rows = run_(trials);
  if (!rows) return false;
  velm::check(rows->size() == trials.size(), "The search needs a row of values per load case.");
  for (size_t i = 0; i < missing.size(); ++i) got[missing[i] - from] = std::move((*rows)[i]);
  for (size_t i = 0; i < next.size(); ++i)
    keep_ahead(next[i], std::move((*rows)[missing.size() + i]));
  return true;
}

std::vector<GoverningSearch::Case> GoverningSearch::ahead_of(const RunOrder& order,
                                                             size_t trials) const {
  if (!escape_at_ || setup_.threads <= 1) return {};
  std::set<Case> asked;
  for (const auto& it : order) asked.insert(it->first);
  const size_t threads = setup_.threads;
  return guesses((threads - trials % threads) % threads, asked);
}

void GoverningSearch::keep_ahead(const Case& k, std::vector<double> values) {
  if (ahead_kept_ + values.size() > kKeptValues) {
    ahead_.clear();
    ahead_kept_ = 0;
  }
  ahead_kept_ += values.size();
  ahead_.insert_or_assign(k, std::move(values));
}

void GoverningSearch::record(const ToRun::value_type& ran, const std::vector<double>& values) {
  const Case& k = ran.first;
  if (!values.empty() &&
      std::all_of(values.begin(), values.end(), [](double v) { return std::isnan(v); }))
    left_out_.push_back({ran.second.front(), k.first.directions(), k.second});
  keep(k, values);
  for (size_t c : ran.second) meet(c, k, values);
  for (size_t c = 0; c < cols_.size(); ++c) take_if_better(c, k, values);
}

void GoverningSearch::raise_by_met(const Asked& asked) {
  for (const auto& [c, k] : asked)
    if (const auto at = cols_[c].seen.find(k);
        at != cols_[c].seen.end() && at->second > cols_[c].best_value + kNoChange) {
      cols_[c].best = k;
      cols_[c].best_value = at->second;
    }
}

std::vector<GoverningSearch::Case> GoverningSearch::guesses(size_t room,
                                                            const std::set<Case>& asked) const {
  std::vector<Case> out;
  if (!escape_at_ || room == 0) return out;
  const size_t n = setup_.variations;
  const auto want = [&](const Case& k) {
    if (out.size() < room && !rows_.contains(k) && !ahead_.contains(k) && !asked.contains(k) &&
        std::find(out.begin(), out.end(), k) == out.end())
      out.push_back(k);
  };
  for (size_t i = *escape_at_; i < escape_order_.size() && out.size() < room; ++i) {
    const size_t c = escape_order_[i];
    const Case& from = cols_[c].best;
    want(from);
    const auto here = rows_.find(from);
    bool known = here != rows_.end();
    const double at = known ? value_in(c, kept_row(here)) : 0.0;
    std::vector<double> moved(n);
    for (size_t k = 0; k < n; ++k) {
      const Case there{turned(from.first, k), from.second};
      const auto kept = rows_.find(there);
      if (kept == rows_.end()) {
        want(there);
        known = false;
        continue;
      }
      const double v = value_in(c, kept_row(kept));
      moved[k] = std::isfinite(v) ? std::abs(v - at) : 0.0;
    }
    if (!known) continue;
    // As the escape takes them (see escape()).
    for (const Case& k : strongest_corners(from, moved)) want(k);
    if (cols_[c].setup.kind != Kind::Item) continue;
    // An item's first climbs with a variation held turned, from the turned corner.
    for (size_t held : kick_variations(from, moved)) {
      const Case kick{turned(from.first, held), from.second};
      for (size_t k = 0; k < n; ++k)
        if (k != held) want({turned(kick.first, k), kick.second});
    }
  }
  return out;
}

std::vector<size_t> GoverningSearch::kick_variations(const Case& from,
                                                     const std::vector<double>& moved) const {
  const std::vector<bool> here = regime(from);
  std::vector<Kick> kicks;
  for (size_t k = 0; k < moved.size(); ++k) {
    const std::vector<bool> other = regime({turned(from.first, k), from.second});
    size_t changed = 0;
    for (size_t i = 0; i < here.size() && i < other.size(); ++i) changed += here[i] != other[i];
    if (changed > 0) kicks.push_back({.changes = changed, .moved = moved[k], .variation = k});
  }
  return first_kicks(std::move(kicks));
}

std::vector<size_t> GoverningSearch::tied_kicks(const Case& from, const std::vector<double>& moved,
                                                const std::vector<size_t>& tried) const {
  const std::vector<bool> here = regime(from);
  const auto at = rows_.find(from);
  if (here.empty() || at == rows_.end()) return {};
  const Ties ties = ties_at(from, kept_row(at), moved);
  // Per turn: how tied the slings it changes are, each by the cosine of the sizes of its
  // tension's changes and the column's; and how many more slack ones it makes take load than
  // carrying ones it makes slack.
  std::vector<Kick> kicks;
  for (size_t k = 0; k < moved.size(); ++k) {
    if (std::find(tried.begin(), tried.end(), k) != tried.end()) continue;
    bool changed = false;
    Kick kick{.moved = moved[k], .variation = k};
    for (size_t i = 0; i < here.size() && i < ties.regimes[k].size(); ++i) {
      if (here[i] == ties.regimes[k][i]) continue;
      changed = true;
      kick.opens += here[i] ? 1 : -1;
      if (ties.own[i] > 0 && ties.column > 0)
        kick.ties += ties.along[i] / std::sqrt(ties.own[i] * ties.column);
    }
    if (changed) kicks.push_back(kick);
  }
  std::vector<size_t> out = first_kicks(kicks);
  put_opening_second(out, kicks);
  return out;
}

GoverningSearch::Ties GoverningSearch::ties_at(const Case& from,
                                               const std::vector<double>& from_values,
                                               const std::vector<double>& moved) const {
  const size_t carrying = setup_.carrying.size();
  Ties ties{std::vector<double>(carrying, 0.0), std::vector<double>(carrying, 0.0), 0.0,
            std::vector<std::vector<bool>>(moved.size())};
  for (size_t k = 0; k < moved.size(); ++k) {
    const Case there{turned(from.first, k), from.second};
    const auto row = rows_.find(there);
    if (row == rows_.end()) continue;
    ties.regimes[k] = regime(there);
    const std::vector<double> values = kept_row(row);
    ties.column += moved[k] * moved[k];
    for (size_t i = 0; i < carrying; ++i) {
      const size_t request = setup_.slack_loads[setup_.carrying[i]].request;
      const double change = std::abs(values[request] - from_values[request]);
      if (!std::isfinite(change)) continue;
      ties.along[i] += change * moved[k];
      ties.own[i] += change * change;
    }
  }
  return ties;
}

std::vector<GoverningSearch::Case> GoverningSearch::strongest_corners(
    const Case& from, const std::vector<double>& moved) {
  std::vector<std::pair<double, size_t>> strongest;
  for (size_t k = 0; k < moved.size(); ++k) strongest.emplace_back(moved[k], k);
  std::stable_sort(strongest.begin(), strongest.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  const size_t m = std::min(moved.size(), kStrongest);
  std::vector<Case> out;
  for (size_t mask = 1; mask < (size_t{1} << m); ++mask) {
    if ((mask & (mask - 1)) == 0) continue;  // single turns: met
    Case k = from;
    for (size_t b = 0; b < m; ++b)
      if (mask & (size_t{1} << b)) k.first.flip(strongest[b].second);
    out.push_back(std::move(k));
  }
  return out;
}

std::vector<GoverningSearch::Case> GoverningSearch::turns(const Case& from,
                                                          const Directions& held) const {
  std::vector<Case> out;
  for (size_t k = 0; k < setup_.variations; ++k)
    if (held.empty() || !held[k]) out.push_back({turned(from.first, k), from.second});
  return out;
}

bool GoverningSearch::climb(std::vector<Climb>& climbs, size_t passes, size_t limit) {
  for (size_t pass = 1; pass <= passes; ++pass) {
    // All the turns that raised a climb at once, then where each stands: its best met.
    if (!run_together(climbs, limit)) return false;
    const std::vector<size_t> order = place_climbs(climbs);
    if (order.empty()) return true;
    Asked asked;
    for (size_t i : order) {
      asked.emplace_back(climbs[i].column, climbs[i].at);
      for (Case& k : turns(climbs[i].at, climbs[i].held))
        asked.emplace_back(climbs[i].column, std::move(k));
    }
    const size_t before = loadcases_;
    if (!run(asked, limit)) return false;
    if (loadcases_ > before) passes_ = std::max(passes_, pass);
    for (size_t i : order) step(climbs[i]);
  }
  return true;
}

bool GoverningSearch::run_together(std::vector<Climb>& climbs, size_t limit) {
  Asked asked;
  for (const Climb& cl : climbs)
    if (!cl.done && cl.together) asked.emplace_back(cl.column, Case{*cl.together, cl.at.second});
  std::stable_sort(asked.begin(), asked.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  if (!run(asked, limit)) return false;
  for (Climb& cl : climbs) {
    if (cl.done || !cl.together) continue;
    const Case k{*cl.together, cl.at.second};
    const Column& col = cols_[cl.column];
    if (const auto at = col.seen.find(k);
        at != col.seen.end() && at->second > value(cl.column, cl.at) + kNoChange)
      cl.at = k;
    cl.together.reset();
  }
  return true;
}

std::vector<size_t> GoverningSearch::place_climbs(std::vector<Climb>& climbs) const {
  std::vector<size_t> order;
  for (size_t i = 0; i < climbs.size(); ++i) {
    Climb& cl = climbs[i];
    if (cl.done) continue;
    const Column& col = cols_[cl.column];
    if (!cl.own_path && col.best_value > value(cl.column, cl.at) + kNoChange) cl.at = col.best;
    if (cl.held.empty() && col.climbed.contains(cl.at)) {
      cl.done = true;  // turned from before: what it met is known
      continue;
    }
    order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return climbs[a].column < climbs[b].column; });
  return order;
}

void GoverningSearch::step(Climb& cl) {
  Column& col = cols_[cl.column];
  const std::vector<Case> around = turns(cl.at, cl.held);
  if (!col.seen.contains(cl.at) || !std::all_of(around.begin(), around.end(), [&](const Case& k) {
        return col.seen.contains(k);
      })) {
    cl.done = true;  // out of load cases
    return;
  }
  if (cl.held.empty()) col.climbed.insert(cl.at);
  const double from = value(cl.column, cl.at);
  const double rise = cl.reach ? std::max(kNoChange, kPlateau * std::abs(from)) : kNoChange;
  Rises up = rises_around(cl, around, from, rise);
  if (!up.best || (cl.reach && !(from + up.sum > *cl.reach + kNoChange))) {
    cl.done = true;
    return;
  }
  cl.at = *up.best;
  if (up.count > 1) cl.together = std::move(up.together);
}

GoverningSearch::Rises GoverningSearch::rises_around(const Climb& cl,
                                                     const std::vector<Case>& around, double from,
                                                     double rise) const {
  Rises up{std::nullopt, cl.at.first};
  double best = from + rise;
  for (const Case& k : around) {
    const double v = value(cl.column, k);
    if (!(v > from + rise)) continue;
    up.sum += v - from;
    ++up.count;
    for (size_t j = 0; j < up.together.size(); ++j)
      if (k.first[j] != cl.at.first[j]) up.together.flip(j);
    if (v > best) {
      up.best = k;
      best = v;
    }
  }
  return up;
}

std::vector<bool> GoverningSearch::regime(const Case& k) const {
  std::vector<bool> slack;
  const auto kept = rows_.find(k);
  if (kept == rows_.end()) return slack;
  const std::vector<double>& values = kept_row(kept);
  for (size_t l : setup_.carrying)
    slack.push_back(tackle_study_chapter::is_slack(slack_load_in(l, values), largest_[l]));
  return slack;
}

std::optional<GoverningSearch::Case> GoverningSearch::restart(size_t c) const {
  const Column& col = cols_[c];
  // The values of the load cases turned from, in order.
  std::vector<double> done;
  for (const Case& k : col.climbed) done.push_back(value(c, k));
  std::sort(done.begin(), done.end());
  std::optional<Case> from;
  double from_value = kNothing;
  for (const auto& seen : col.seen) {
    const Case& k = seen.first;
    const double v = seen.second;
    if (!(v > from_value)) continue;
    // Of a value turned from: one within kNoChange (those between twice that, tested alike).
    bool turned_from = false;
    for (auto d = std::lower_bound(done.begin(), done.end(), v - 2 * kNoChange);
         d != done.end() && *d <= v + 2 * kNoChange && !turned_from; ++d)
      turned_from = std::abs(*d - v) <= kNoChange;
    if (turned_from) continue;
    from = k;
    from_value = v;
  }
  return from;
}

bool GoverningSearch::measure_slack_borders() {
  Asked loads;
  for (const SlackLoad& load : setup_.slack_loads)
    if (load.column) loads.emplace_back(*load.column, cols_[*load.column].best);
  std::stable_sort(loads.begin(), loads.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return run(loads, bound());
}

// Each column climbs by single turns from the measured directions, in its own friction choice:
// at most three passes, each from its best load case met (any column's). A lift point's angle
// peaks near its slack border in load cases one turn from others where it is slack (a landscape
// of many local bests): it turns from further starts, the best load case it met that no pass
// turned from yet, round after round, while the search stays within the step's share. A round
// gives every angle column its start or none, so that mirror images are searched alike.
bool GoverningSearch::descend() {
  const size_t n = setup_.variations;
  if (n == 0) return true;
  const size_t limit = shares_.descend;
  std::vector<Climb> climbs;
  for (size_t c = 0; c < cols_.size(); ++c)
    climbs.push_back(free_climb(c, {setup_.columns[c].start, setup_.columns[c].friction}));
  // The measured directions run first, so that a column turns from its best.
  Asked starts;
  for (const Climb& cl : climbs) starts.emplace_back(cl.column, cl.at);
  if (!run(starts, limit) || !climb(climbs, kDescentPasses, limit)) return false;
  for (size_t round = 0; round < kExtraStarts; ++round) {
    Asked from;
    for (size_t c = 0; c < cols_.size(); ++c)
      if (const auto k = angle_[c] ? restart(c) : std::nullopt) from.emplace_back(c, *k);
    if (from.empty() || loadcases_ + from.size() * n > limit) break;
    Asked asked;
    for (const auto& [c, k] : from) {
      cols_[c].climbed.insert(k);
      for (Case& t : turns(k, {})) asked.emplace_back(c, std::move(t));
    }
    if (!run(asked, limit)) return false;
  }
  return true;
}

// Friction governs a column's value as much as the directions: in its best load case it tries
// each friction choice that governs some column's value at the base case (as full mode runs every
// corner in each of those), and climbs in the three that raise it most, or lower it least (a lift
// point's angle peaks where its sling barely carries, which a choice that gives far less at the
// column's best can reach a few turns away).
bool GoverningSearch::turn_friction() {
  const size_t n = setup_.variations;
  if (n == 0 || choices_.size() < 2) return true;
  const size_t limit = shares_.descend + shares_.friction;
  Asked asked;
  for (size_t c = 0; c < cols_.size(); ++c)
    for (const Friction& f : choices_)
      if (lift_point(c) && f != cols_[c].best.second)
        asked.emplace_back(c, Case{cols_[c].best.first, f});
  if (!run(asked, limit)) return false;
  std::vector<Climb> climbs;
  for (size_t c = 0; c < cols_.size(); ++c)
    if (lift_point(c))
      for (Climb& cl : friction_climbs(c)) climbs.push_back(std::move(cl));
  return climb(climbs, kFrictionPasses, limit);
}

// The choices that give the column nearly the same value at its best act on it alike: it climbs in
// the best of each other group, the groups of larger values first.
std::vector<GoverningSearch::Climb> GoverningSearch::friction_climbs(size_t c) const {
  const Case& best = cols_[c].best;
  const double at = cols_[c].best_value;
  std::vector<std::pair<double, size_t>> ranked;
  for (size_t i = 0; i < choices_.size(); ++i) {
    const Case k{best.first, choices_[i]};
    if (const auto v = cols_[c].seen.find(k); v != cols_[c].seen.end() && std::isfinite(v->second))
      ranked.emplace_back(v->second, i);
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  const double alike = std::max(kNoChange, kFrictionAlike * std::abs(at));
  std::vector<Climb> climbs;
  for (size_t i = 0; i < ranked.size() && climbs.size() < kFrictionClimbs; ++i) {
    // The first of a group: below the one before it by more than alike, and not the group of the
    // column's best.
    if (i > 0 && ranked[i - 1].first - ranked[i].first <= alike) continue;
    if (std::abs(ranked[i].first - at) <= alike) continue;
    // Choices that give the group's largest within kNoChange are alike to the last digits of their
    // balances (a rig's symmetry): it climbs in the first of them, whatever rounding says.
    size_t first = ranked[i].second;
    for (size_t j = i + 1; j < ranked.size() && ranked[i].first - ranked[j].first <= kNoChange; ++j)
      first = std::min(first, ranked[j].second);
    climbs.push_back(own_climb(c, {best.first, choices_[first]}));
  }
  return climbs;
}

// A column's value at a load case that no single turn raises can still be raised by turning
// several variations at once (slings that go slack hand their loads on, a hoist's wire turns the
// lift over). Both the items, nearest their failure load first (MBL, or a shackle's allowed load),
// and the lift points' loads try every corner of their strongest variations at their best; the
// items then climb again with each of their strongest variations there held turned and, where
// none of those climbs passes their best, with each of the turns that change which of the slings
// tied to their value carry load (on a lift with two hooks those of the other hook's slings,
// which weigh most in the first, rarely lead anywhere); each goes on from a better load case
// found so, while its share lasts.
bool GoverningSearch::escape() {
  std::vector<size_t> order;
  for (size_t c = 0; c < cols_.size(); ++c)
    if (cols_[c].setup.kind == Kind::Item || cols_[c].setup.kind == Kind::LiftPoint)
      order.push_back(c);
  const auto nearness = [&](size_t c) {
    const ColumnSetup& s = cols_[c].setup;
    if (s.kind != Kind::Item) return 0.0;
    return s.capacity > 0 && std::isfinite(cols_[c].best_value) ? cols_[c].best_value / s.capacity
                                                                : 0.0;
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return nearness(a) > nearness(b); });
  return escape_columns(std::move(order));
}

// Last, each lift point's angle (largest and smallest) leaves the load cases no single turn raises
// as a lift point's load does: it settles, tries every corner of its 4 strongest variations and
// climbs on from a better one, within a lift-point load's share. It comes after every other step,
// so that the steps before it, and every load's value, are the same with it as without it.
bool GoverningSearch::escape_angles() {
  std::vector<size_t> order;
  for (size_t c = 0; c < cols_.size(); ++c)
    if (angle_[c]) order.push_back(c);
  return escape_columns(std::move(order));
}

bool GoverningSearch::escape_columns(std::vector<size_t> order) {
  if (setup_.variations < 2) return true;
  escape_order_ = order;
  // Whatever ends the escape, it runs nothing ahead after it.
  struct Done {
    GoverningSearch& search;
    ~Done() {
      search.escape_at_.reset();
      search.ahead_.clear();
      search.ahead_kept_ = 0;
    }
  } done{*this};
  for (size_t at = 0; at < order.size(); ++at) {
    escape_at_ = at;
    if (!escape_column(order[at])) return false;
  }
  return true;
}

bool GoverningSearch::escape_column(size_t c) {
  // Each column within a share of its own.
  const size_t n = setup_.variations;
  const size_t share =
      loadcases_ + (cols_[c].setup.kind == Kind::Item ? item_escape(n) : lift_point_escape(n));
  const size_t limit = std::min(bound(), share);
  for (;;) {
    switch (escape_round(c, limit)) {
      case Round::Stopped:
        return false;
      case Round::Settled:
        return true;
      case Round::Raised:
        break;
    }
  }
}

GoverningSearch::Round GoverningSearch::escape_round(size_t c, size_t limit) {
  Column& col = cols_[c];
  // From its best, turned from first.
  std::vector<Climb> settle{free_climb(c, col.best)};
  if (!climb(settle, kDescentPasses, limit)) return Round::Stopped;
  const Case from = col.best;
  if (!col.climbed.contains(from)) return Round::Settled;  // out of load cases
  const double at = value(c, from);
  const std::vector<double> moved = moved_by_turns(c, from, at);
  const std::vector<size_t> kicked = kick_variations(from, moved);
  std::vector<Climb> kicks;
  for (size_t k : kicked) kicks.push_back(held_climb(c, from, k));
  if (auto flat = plateau_climb(c, from, at)) kicks.push_back(std::move(*flat));
  // Every corner of the variations that move the value most there: several turns at once that no
  // single one of them makes worth it.
  Asked corners;
  for (Case& k : strongest_corners(from, moved)) corners.emplace_back(c, std::move(k));
  if (!run(corners, limit)) return Round::Stopped;
  if (col.best_value > at + kNoChange) return Round::Raised;  // climbs on from there
  if (col.setup.kind != Kind::Item || kicks.empty()) return Round::Settled;
  if (!climb_kicks(c, from, at, moved, kicked, kicks, limit)) return Round::Stopped;
  return col.best_value > at + kNoChange ? Round::Raised : Round::Settled;
}

std::vector<double> GoverningSearch::moved_by_turns(size_t c, const Case& from, double at) const {
  std::vector<double> moved(setup_.variations);
  for (size_t k = 0; k < moved.size(); ++k) {
    const double v = value(c, {turned(from.first, k), from.second});
    moved[k] = std::isfinite(v) ? std::abs(v - at) : 0.0;
  }
  return moved;
}

GoverningSearch::Climb GoverningSearch::held_climb(size_t c, const Case& from, size_t k) const {
  Climb cl = own_climb(c, {turned(from.first, k), from.second});
  cl.held.assign(setup_.variations, false);
  cl.held[k] = true;
  return cl;
}

std::optional<GoverningSearch::Climb> GoverningSearch::plateau_climb(size_t c, const Case& from,
                                                                     double at) const {
  Climb cl = own_climb(c, from);
  cl.held.assign(setup_.variations, false);
  for (size_t k = 0; k < setup_.variations; ++k) {
    const double v = value(c, {turned(from.first, k), from.second});
    if (std::isfinite(v) && std::abs(v - at) <= kPlateau * std::abs(at)) {
      cl.held[k] = true;
      cl.at.first.flip(k);
    }
  }
  if (cl.at == from) return std::nullopt;
  return cl;
}

bool GoverningSearch::climb_kicks(size_t c, const Case& from, double at,
                                  const std::vector<double>& moved,
                                  const std::vector<size_t>& kicked, std::vector<Climb>& kicks,
                                  size_t limit) {
  const Column& col = cols_[c];
  if (!climb(kicks, kKickPasses, limit)) return false;
  // Then each climbs on with its variations free.
  for (Climb& cl : kicks) {
    cl.held.clear();
    cl.done = false;
  }
  if (!climb(kicks, kKickPasses, limit)) return false;
  // Where none of those led past its best, the further kicks, one at a time, each until one does:
  // a held climb that gives up once single turns cannot plausibly bring it past there.
  for (size_t k : tied_kicks(from, moved, kicked)) {
    if (col.best_value > at + kNoChange) break;
    std::vector<Climb> kick{held_climb(c, from, k)};
    kick[0].reach = col.best_value;
    if (!kick_corners(kick[0], limit)) return false;
    if (!climb(kick, kKickPasses, limit)) return false;
  }
  return true;
}

bool GoverningSearch::kick_corners(Climb& kick, size_t limit) {
  const size_t c = kick.column;
  const Column& col = cols_[c];
  Asked around;
  around.emplace_back(c, kick.at);
  for (Case& t : turns(kick.at, kick.held)) around.emplace_back(c, std::move(t));
  if (!run(around, limit)) return false;
  const auto met = [&](const auto& a) { return col.seen.contains(a.second); };
  if (!std::all_of(around.begin(), around.end(), met)) return true;  // out of load cases
  const double there = value(c, kick.at);
  std::vector<double> rises(setup_.variations, 0.0);
  for (size_t t = 1; t < around.size(); ++t) {
    const double v = value(c, around[t].second);
    if (!(v > there)) continue;
    for (size_t j = 0; j < rises.size(); ++j)
      if (around[t].second.first[j] != kick.at.first[j]) rises[j] = v - there;
  }
  Asked corners;
  for (Case& corner : strongest_corners(kick.at, rises)) corners.emplace_back(c, std::move(corner));
  if (!run(corners, limit)) return false;
  double best = there;
  for (const auto* asked : {&around, &corners})
    for (const auto& [unused, corner] : *asked)
      if (const auto v = col.seen.find(corner); v != col.seen.end() && v->second > best) {
        best = v->second;
        kick.at = corner;
      }
  return true;
}

// An item governed at the base case by one friction choice can take its largest in another once
// its best load case lies elsewhere (slings beside a grommet go slack and its friction splits the
// load otherwise): after the escape each item tries every friction choice at its best directions,
// and climbs on from where that raised it. The turns it adds come after every other step, so that
// the search's path up to there is the same with them as without them; they stay within the
// friction share, which counts every column while the lift points' friction climbs come before.
bool GoverningSearch::settle_friction() {
  const size_t n = setup_.variations;
  if (n == 0 || choices_.size() < 2) return true;
  const size_t limit = bound();
  Asked asked;
  std::vector<double> before(cols_.size());
  for (size_t c = 0; c < cols_.size(); ++c) {
    before[c] = cols_[c].best_value;
    if (cols_[c].setup.kind != Kind::Item) continue;
    for (const Friction& f : choices_)
      if (f != cols_[c].best.second) asked.emplace_back(c, Case{cols_[c].best.first, f});
  }
  if (!run(asked, limit)) return false;
  std::vector<Climb> climbs;
  for (size_t c = 0; c < cols_.size(); ++c) {
    if (cols_[c].setup.kind != Kind::Item || !(cols_[c].best_value > before[c] + kNoChange))
      continue;
    climbs.push_back(free_climb(c, cols_[c].best));
  }
  return climb(climbs, kFrictionPasses, limit);
}

std::vector<GoverningSearch::Governing> GoverningSearch::governing() const {
  std::vector<Governing> out;
  for (const Column& col : cols_)
    out.push_back({col.best.first.directions(), col.best.second, col.best_value});
  return out;
}

}  // namespace velm_rigging
