// The search of smart mode for the governing load case of each column (see governing_search.h).
#include "velm_rigging/analysis/governing_search.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>
#include <utility>

#include "velm/core/errors.h"
#include "velm_rigging/analysis/tackle_study_rules.h"

namespace velm_rigging {

namespace {

using Directions = GoverningSearch::Directions;

// A change of a value no larger than this, in the request's unit, is no change: ten times the
// solver's tolerance on the forces of a balance.
constexpr double kNoChange = 1e-5;
// The passes of single turns: each costs at most one load case per column and variation, and most
// columns are settled by the first.
constexpr size_t kCheckPasses = 3;
// The search runs its load cases in batches of at most this many, so that the timeline holds no
// more of them at a time (a 64-padeye rig asks for tens of thousands).
constexpr size_t kCheckBatch = 2048;
// After the passes a lift point's angles turn from at most this many rounds of further starts.
constexpr size_t kExtraStarts = 8;
// An item's load at a corner that no single turn raises can still be raised by turning several
// variations at once (slings that go slack together hand their loads on). Its search runs every
// corner of the few variations that move it most at that corner ...
constexpr size_t kStrongest = 5;
// ... on average this many times per item, each time after single turns from the best met.
constexpr size_t kEscapeRounds = 2;

Directions turned(Directions d, size_t k) {
  d[k] = !d[k];
  return d;
}

size_t corners_of_strongest(size_t variations) {
  const size_t m = std::min(variations, kStrongest);
  return (size_t{1} << m) - 1 - m;  // every corner of m but the centre and its single turns
}

constexpr double kNothing = -std::numeric_limits<double>::infinity();

// The search keeps the values of the load cases it ran up to this many numbers (256 MB), so that a
// load case that several columns ask for runs once.
constexpr size_t kKeptValues = size_t{1} << 25;

}  // namespace

size_t GoverningSearch::bound(size_t columns, size_t items, size_t lift_point_columns,
                              size_t variations, size_t friction_loadcases) {
  if (variations == 0 || columns == 0) return 0;
  const size_t descend = columns * (variations + 1) * kCheckPasses;
  const size_t friction =
      friction_loadcases > 0 ? lift_point_columns * (friction_loadcases + variations) : 0;
  const size_t escape = items * kEscapeRounds * (variations + corners_of_strongest(variations));
  return descend + friction + escape;
}

size_t GoverningSearch::bound() const {
  size_t items = 0, lift_points = 0, friction = 0;
  for (const ColumnSetup& c : setup_.columns) {
    items += c.kind == Kind::Item;
    lift_points += c.kind == Kind::LiftPoint || c.kind == Kind::LiftAngle;
  }
  for (const auto& cases : setup_.friction_cases) friction += cases.size();
  return bound(setup_.columns.size(), items, lift_points, setup_.variations, friction);
}

GoverningSearch::GoverningSearch(Setup setup, Runner run)
    : setup_(std::move(setup)), run_(std::move(run)) {
  const size_t n = setup_.variations;
  cols_.resize(setup_.columns.size());
  slack_.resize(setup_.columns.size());
  for (size_t c = 0; c < cols_.size(); ++c) {
    const ColumnSetup& s = setup_.columns[c];
    velm::check(s.start.size() == n && s.friction.size() == setup_.friction_cases.size(),
                "A column should match the single variations and the friction sets.");
    cols_[c].setup = s;
    cols_[c].friction = s.friction;
    cols_[c].centre = cols_[c].best = s.start;
    if (s.kind == Kind::LiftAngle) {
      velm::check(s.load_column < cols_.size(), "An angle's load column should be a column.");
      slack_[c] = Slack{};
    }
  }
  regroup();
}

void GoverningSearch::regroup() {
  by_friction_.clear();
  for (size_t c = 0; c < cols_.size(); ++c) by_friction_[cols_[c].friction].push_back(c);
}

// The angle of a lift point's load is noise where the lift point carries next to nothing: such a
// load case gives that angle nothing, so that the search seeks the loaded ones. Slack is what it is
// in the chapter, no more than 1 % of the lift point's largest load: at first that of the load case
// of its largest load as measured (run first), or the timeline's where that is larger; then the
// largest met in any load case of the search, as the chapter takes the largest of the load cases
// it reports. A load case judged loaded under a lower limit is judged again when the limit rises.
double GoverningSearch::value_in(size_t c, const std::vector<double>& row) const {
  const ColumnSetup& s = cols_[c].setup;
  const double v = s.sense * row[s.request];
  if (std::isnan(v) || (slack_[c] && row[s.load_request] <= slack_[c]->limit)) return kNothing;
  return v;
}

double GoverningSearch::meet(size_t c, const Directions& d, const std::vector<double>& row) {
  const double v = value_in(c, row);
  cols_[c].seen[d] = v;
  if (slack_[c]) cols_[c].load[d] = row[cols_[c].setup.load_request];
  return v;
}

void GoverningSearch::raise_limits(const std::vector<std::vector<double>>& rows) {
  for (size_t c = 0; c < cols_.size(); ++c) {
    if (!slack_[c] || std::isinf(slack_[c]->limit)) continue;
    const size_t load = cols_[c].setup.load_request;
    for (const auto& row : rows)
      if (row[load] > slack_[c]->largest) slack_[c]->largest = row[load];
    const double limit = tackle_study_chapter::kSlackPart * slack_[c]->largest;
    if (!(limit > slack_[c]->limit)) continue;
    slack_[c]->limit = limit;
    Column& col = cols_[c];
    bool best_slack = false;
    for (auto& [d, v] : col.seen) {
      const auto at = col.load.find(d);
      if (at == col.load.end() || at->second > limit) continue;
      v = kNothing;
      best_slack = best_slack || d == col.best;
    }
    if (!best_slack) continue;
    col.best_value = kNothing;
    for (const auto& [d, v] : col.seen)
      if (v > col.best_value + kNoChange) {
        col.best = d;
        col.best_value = v;
      }
  }
}

const std::vector<double>& GoverningSearch::keep(const Directions& d, const Friction& f,
                                                 std::vector<double> row) {
  if (kept_ + row.size() > kKeptValues) {
    rows_.clear();
    kept_ = 0;
  }
  kept_ += row.size();
  return rows_.insert_or_assign({d, f}, std::move(row)).first->second;
}

bool GoverningSearch::run(const std::vector<std::pair<size_t, Directions>>& asked, size_t limit) {
  using Case = std::pair<Directions, Friction>;
  std::map<Case, std::vector<size_t>> todo;  // the load case -> the columns that ask for it
  for (size_t i = 0; i < asked.size();) {
    // A column's trials, all or none; a load case run before is met at once.
    const size_t c = asked[i].first;
    std::map<Case, std::vector<size_t>> more;
    size_t j = i;
    for (; j < asked.size() && asked[j].first == c; ++j) {
      if (cols_[c].seen.contains(asked[j].second)) continue;
      Case key{asked[j].second, cols_[c].friction};
      if (!todo.contains(key) && !rows_.contains(key)) more[key];
    }
    if (loadcases_ + todo.size() + more.size() > limit) break;
    for (; i < j; ++i) {
      const Directions& d = asked[i].second;
      if (cols_[c].seen.contains(d)) continue;
      const auto known = rows_.find({d, cols_[c].friction});
      if (known == rows_.end()) {
        todo[{d, cols_[c].friction}].push_back(c);
      } else if (const double v = meet(c, d, known->second); v > cols_[c].best_value + kNoChange) {
        cols_[c].best = d;
        cols_[c].best_value = v;
      }
    }
  }
  std::vector<std::map<Case, std::vector<size_t>>::const_iterator> order;
  for (auto it = todo.cbegin(); it != todo.cend(); ++it) order.push_back(it);
  for (size_t from = 0; from < order.size(); from += kCheckBatch) {
    const size_t to = std::min(order.size(), from + kCheckBatch);
    std::vector<Trial> trials;
    for (size_t j = from; j < to; ++j)
      trials.push_back({order[j]->first.first, order[j]->first.second, order[j]->second.front(),
                        loadcases_ + j - from + 1});
    const auto got = run_(trials);
    if (!got) return false;
    velm::check(got->size() == trials.size(), "The search needs a row of values per load case.");
    raise_limits(*got);
    for (size_t j = from; j < to; ++j) {
      const auto& [d, friction] = order[j]->first;
      const std::vector<double>& row = keep(d, friction, std::move((*got)[j - from]));
      for (size_t c : order[j]->second) meet(c, d, row);
      for (size_t c : by_friction_.at(friction)) {
        if (!(value_in(c, row) > cols_[c].best_value + kNoChange)) continue;
        cols_[c].best = d;
        cols_[c].best_value = meet(c, d, row);
      }
    }
    loadcases_ += to - from;
  }
  return true;
}

bool GoverningSearch::turn_each(const std::vector<size_t>& columns, size_t limit) {
  const size_t n = setup_.variations;
  std::vector<std::pair<size_t, Directions>> asked;
  for (size_t c : columns)
    for (size_t k = 0; k < n; ++k) asked.emplace_back(c, turned(cols_[c].centre, k));
  // Only columns whose turns all ran count as turned from their centre.
  std::vector<std::pair<size_t, Directions>> kept;
  if (!run(asked, limit)) return false;
  for (size_t c : columns) {
    bool all = true;
    for (size_t k = 0; k < n && all; ++k) all = cols_[c].seen.contains(turned(cols_[c].centre, k));
    if (all) cols_[c].turned_from.push_back(cols_[c].centre);
  }
  return true;
}

std::optional<Directions> GoverningSearch::restart(size_t c) const {
  const Column& col = cols_[c];
  std::optional<Directions> from;
  double from_value = kNothing;
  for (const auto& [d, v] : col.seen) {
    if (!(v > from_value)) continue;
    const bool other = std::none_of(
        col.turned_from.begin(), col.turned_from.end(),
        [&](const Directions& done) { return std::abs(value(c, done) - v) <= kNoChange; });
    if (!other) continue;
    from = d;
    from_value = v;
  }
  return from;
}

bool GoverningSearch::measure_slack_borders() {
  std::vector<std::pair<size_t, Directions>> loads;
  for (size_t c = 0; c < cols_.size(); ++c)
    if (slack_[c]) {
      const size_t f = cols_[c].setup.load_column;
      loads.emplace_back(f, cols_[f].centre);
    }
  if (!run(loads, bound())) return false;
  for (size_t c = 0; c < cols_.size(); ++c) {
    if (!slack_[c]) continue;
    const size_t f = cols_[c].setup.load_column;
    const double measured = value(f, cols_[f].centre);
    slack_[c]->largest = std::max(cols_[c].setup.largest_recorded, measured);
    slack_[c]->limit = tackle_study_chapter::kSlackPart * slack_[c]->largest;
  }
  return true;
}

// Each pass turns every variation round, one at a time, in the load case of each column that
// moved: from the measured directions, then from the best load case met. A column whose load case
// nothing raised is settled: it needs no further pass, unless a load case run for another column
// raises it. A lift point's angle is not: near its slack border it peaks in load cases one turn
// apart from others where the lift point is slack, a landscape of many local bests, so that its
// next pass turns from the best load case it met that no pass turned from yet (and of another
// value than those).
bool GoverningSearch::descend() {
  const size_t n = setup_.variations;
  if (n == 0) return true;
  const size_t limit = cols_.size() * (n + 1) * kCheckPasses;
  std::vector<size_t> all(cols_.size());
  std::iota(all.begin(), all.end(), 0);
  std::vector<size_t> moving = all;
  for (size_t pass = 1; pass <= kCheckPasses; ++pass) {
    // The load case each column turns from: the measured directions; after the first pass the
    // best met, all the turns that raised it together among them.
    std::vector<std::pair<size_t, Directions>> asked;
    for (size_t c : pass == 1 ? all : moving)
      if (pass == 1 || cols_[c].together)
        asked.emplace_back(c, pass == 1 ? cols_[c].centre : *cols_[c].together);
    if (!run(asked, limit)) return false;
    if (pass > 1) {
      moving.clear();
      for (size_t c : all) {
        Column& col = cols_[c];
        col.together.reset();
        const bool turned_from_best = std::find(col.turned_from.begin(), col.turned_from.end(),
                                                col.best) != col.turned_from.end();
        if (!turned_from_best && col.best_value > value(c, col.centre) + kNoChange) {
          col.centre = col.best;
          moving.push_back(c);
        } else if (const auto from = slack_[c] ? restart(c) : std::nullopt) {
          col.centre = *from;
          moving.push_back(c);
        }
      }
    }
    if (moving.empty()) break;
    passes_ = pass;
    // A zero change in the scaled single runs proves nothing: a sling slack at the base case may
    // carry load here.
    if (!turn_each(moving, limit)) return false;
    for (size_t c : moving) {
      Column& col = cols_[c];
      const double from = value(c, col.centre);
      Directions together = col.centre;
      for (size_t k = 0; k < n; ++k)
        if (value(c, turned(col.centre, k)) > from + kNoChange) together[k] = !together[k];
      if (together != col.centre) col.together = std::move(together);
    }
  }
  // A lift point's angle near its slack border peaks in an isolated load case that one search may
  // miss on one side of the rig and reach on its mirror image. The angles turn round from further
  // starts, each the best load case their column met that no search turned from yet, round after
  // round, while the search stays within its passes' share. A round gives every angle column its
  // start or none, so that mirror images are searched alike.
  for (size_t round = 0; round < kExtraStarts; ++round) {
    std::vector<size_t> starting;
    for (size_t c = 0; c < cols_.size(); ++c)
      if (const auto from = slack_[c] ? restart(c) : std::nullopt) {
        cols_[c].centre = *from;
        starting.push_back(c);
      }
    if (starting.empty() || loadcases_ + starting.size() * n > limit) break;
    for (size_t c : starting) cols_[c].turned_from.push_back(cols_[c].centre);
    std::vector<std::pair<size_t, Directions>> asked;
    for (size_t c : starting)
      for (size_t k = 0; k < n; ++k) asked.emplace_back(c, turned(cols_[c].centre, k));
    if (!run(asked, limit)) return false;
  }
  return true;
}

bool GoverningSearch::settle(const std::vector<size_t>& columns, size_t limit) {
  std::vector<size_t> moving;
  for (;;) {
    moving.clear();
    for (size_t c : columns) {
      Column& col = cols_[c];
      if (std::find(col.turned_from.begin(), col.turned_from.end(), col.best) !=
          col.turned_from.end())
        continue;
      col.centre = col.best;
      moving.push_back(c);
    }
    if (moving.empty()) return true;
    const size_t before = loadcases_;
    if (!turn_each(moving, limit)) return false;
    // Out of load cases: what did not fit stays where it is.
    bool turned = false;
    for (size_t c : moving) turned = turned || cols_[c].turned_from.back() == cols_[c].centre;
    if (!turned && loadcases_ == before) return true;
    bool any = false;
    for (size_t c : moving)
      any =
          any || (!cols_[c].turned_from.empty() && cols_[c].turned_from.back() == cols_[c].centre);
    if (!any) return true;
  }
}

// Friction governs a lift point's values as much as the directions: in its best load case each
// other choice of friction load cases that governs some value at the base case is tried, and the
// one that makes the value worst is taken, with single turns from there.
bool GoverningSearch::turn_friction() {
  const size_t n = setup_.variations;
  if (n == 0 || setup_.friction_cases.empty()) return true;
  size_t lift_points = 0, friction = 0;
  for (const Column& col : cols_)
    lift_points += col.setup.kind == Kind::LiftPoint || col.setup.kind == Kind::LiftAngle;
  for (const auto& cases : setup_.friction_cases) friction += cases.size();
  const size_t limit = cols_.size() * (n + 1) * kCheckPasses + lift_points * (friction + n);
  // The friction load cases tried: those that govern some column's value at the base case (as
  // full mode runs every corner in each of them), at most as many as there are friction load cases.
  std::vector<Friction> choices;
  for (const Column& col : cols_)
    if (std::find(choices.begin(), choices.end(), col.setup.friction) == choices.end() &&
        choices.size() < friction)
      choices.push_back(col.setup.friction);
  for (size_t c = 0; c < cols_.size(); ++c) {
    Column& col = cols_[c];
    if (col.setup.kind != Kind::LiftPoint && col.setup.kind != Kind::LiftAngle) continue;
    std::vector<Trial> trials, missing;
    for (const Friction& f : choices) {
      if (f == col.friction) continue;
      trials.push_back({col.best, f, c, 0});
      if (!rows_.contains({col.best, f})) missing.push_back(trials.back());
    }
    if (trials.empty()) continue;
    if (loadcases_ + missing.size() > limit) break;
    for (size_t from = 0; from < missing.size(); from += kCheckBatch) {
      std::vector<Trial> batch(missing.begin() + static_cast<std::ptrdiff_t>(from),
                               missing.begin() + static_cast<std::ptrdiff_t>(
                                                     std::min(missing.size(), from + kCheckBatch)));
      for (size_t j = 0; j < batch.size(); ++j) batch[j].number = loadcases_ + j + 1;
      auto got = run_(batch);
      if (!got) return false;
      velm::check(got->size() == batch.size(), "The search needs a row of values per load case.");
      raise_limits(*got);
      loadcases_ += batch.size();
      for (size_t j = 0; j < batch.size(); ++j)
        keep(batch[j].directions, batch[j].friction, std::move((*got)[j]));
    }
    // Values dropped meanwhile to keep the memory within bounds are not known: nothing.
    std::vector<std::vector<double>> rows;
    for (const Trial& trial : trials) {
      const auto known = rows_.find({trial.directions, trial.friction});
      rows.push_back(known == rows_.end() ? std::vector<double>{} : known->second);
    }
    // The best value of the column in its best load case may have become slack meanwhile.
    std::optional<size_t> worst;
    double worst_value = col.best_value;
    for (size_t j = 0; j < trials.size(); ++j) {
      if (rows[j].empty()) continue;
      const double v = value_in(c, rows[j]);
      if (v > worst_value + kNoChange) {
        worst = j;
        worst_value = v;
      }
    }
    if (!worst) continue;
    // Its load cases so far were of the other friction: it starts anew from the one found.
    col.friction = trials[*worst].friction;
    col.seen.clear();
    col.load.clear();
    col.turned_from.clear();
    col.together.reset();
    col.centre = col.best = trials[*worst].directions;
    meet(c, col.best, rows[*worst]);
    col.best_value = value(c, col.best);
    regroup();
    if (!settle({c}, limit)) return false;
  }
  return true;
}

// An item's value at a corner that no single turn raises: every corner of the variations that move
// it most there is run, and from a better one the single turns start again. The items come in the
// order of their load against what fails their verdict, the nearest first, while the search stays
// within its bound.
bool GoverningSearch::escape() {
  const size_t n = setup_.variations;
  if (n < 2) return true;
  const size_t limit = bound();
  std::vector<size_t> items;
  for (size_t c = 0; c < cols_.size(); ++c)
    if (cols_[c].setup.kind == Kind::Item) items.push_back(c);
  const auto nearness = [&](size_t c) {
    const double capacity = cols_[c].setup.capacity;
    return capacity > 0 && std::isfinite(cols_[c].best_value) ? cols_[c].best_value / capacity
                                                              : 0.0;
  };
  std::stable_sort(items.begin(), items.end(),
                   [&](size_t a, size_t b) { return nearness(a) > nearness(b); });
  for (size_t c : items) {
    for (;;) {
      if (!settle({c}, limit)) return false;
      Column& col = cols_[c];
      const Directions from = col.best;
      if (std::find(col.turned_from.begin(), col.turned_from.end(), from) == col.turned_from.end())
        break;  // out of load cases
      const double at = value(c, from);
      std::vector<std::pair<double, size_t>> moves;
      for (size_t k = 0; k < n; ++k) {
        const double v = value(c, turned(from, k));
        moves.emplace_back(std::isfinite(v) ? std::abs(v - at) : 0.0, k);
      }
      std::stable_sort(moves.begin(), moves.end(),
                       [](const auto& a, const auto& b) { return a.first > b.first; });
      const size_t m = std::min(n, kStrongest);
      std::vector<std::pair<size_t, Directions>> asked;
      for (size_t mask = 1; mask < (size_t{1} << m); ++mask) {
        if ((mask & (mask - 1)) == 0) continue;  // single turns: met
        Directions d = from;
        for (size_t b = 0; b < m; ++b)
          if (mask & (size_t{1} << b)) d[moves[b].second] = !d[moves[b].second];
        asked.emplace_back(c, std::move(d));
      }
      const size_t before = loadcases_;
      if (!run(asked, limit)) return false;
      if (loadcases_ == before || !(col.best_value > at + kNoChange)) break;
    }
  }
  return true;
}

std::vector<GoverningSearch::Governing> GoverningSearch::governing() const {
  std::vector<Governing> out;
  for (const Column& col : cols_) out.push_back({col.best, col.friction, col.best_value});
  return out;
}

}  // namespace velm_rigging
