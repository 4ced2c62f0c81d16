// The search of smart mode for the load case that governs each value the chapter reports: the
// largest value of every request and the smallest of some (a column each). A load case is a corner
// of the variation box (the direction of every single variation) with a friction load case per
// grommet; the search runs trial load cases through the section and keeps, per column, the worst
// it met in any of them. Its steps, in the order the section calls them:
//
//   GoverningSearch search(setup, run_trials);
//   search.measure_slack_borders();  // the load cases of the loads that say where slack is
//   search.descend();                // single turns from the measured directions
//   search.turn_friction();          // each column's best in the other friction choices
//   search.escape();                 // items: climbs with a variation held; lift-point loads less
//   search.governing();              // per column: its directions and friction load cases
//
// Every step spends no more trial load cases than its share of `bound()`, which the section
// announces before the run; each returns false when the runner was stopped. The search depends on
// the values the runner gives and on nothing else: it is the same on any number of threads.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "velm_rigging/analysis/kept_values.h"

namespace velm_rigging {

// Values that differ by no more than this part of the larger (of 1 at least) are one value rounded
// apart: a sling that hangs by its own weight gives that weight in every friction load case and
// whatever a variation does, to the last bit or two of the balances. Which of them is larger, or
// the sign of such a change, is the rounding of a path to the balance, which another path (a
// stiffness formed otherwise) may give the other way: the search settles such ties by a fixed rule.
inline constexpr double kRounding = 1e-10;
bool within_rounding(double a, double b);
// Of `indices` into `values`, the first whose value times `sense` is the largest, or within
// rounding of it; NaN counts for nothing (the first index where every value is NaN).
size_t first_of_the_most(const std::vector<double>& values, const std::vector<size_t>& indices,
                         int sense);
// The direction a variation takes for a value from the change it measured: -1 where the change
// lowers the value, +1 where it raises it or is within rounding of none.
int direction_of_change(double change);

class GoverningSearch {
 public:
  // The directions of a load case: a bit per single variation, set for -1.
  using Directions = std::vector<bool>;
  // Per grommet of the friction sets, the timeline index of the friction load case taken.
  using Friction = std::vector<size_t>;

  // What a column stands for, which decides the effort spent on it.
  enum class Kind {
    Item,       // the largest load of a sling, grommet or shackle: it governs a verdict
    LiftPoint,  // a load of a lift point
    LiftAngle,  // an angle of a lift point: it counts only where the lift point is not slack
    Other,      // anything else (a tilt, a limit)
  };

  struct ColumnSetup {
    size_t request = 0;
    int sense = 1;  // +1: its largest value; -1: its smallest
    Directions start;
    Friction friction;  // the friction load cases that govern its value at the base case
    Kind kind = Kind::Other;
    // Items: the load at which its verdict fails, for the order of the effort (0: unknown).
    double capacity = 0.0;
    // Angles: what says where the lift point is slack (the chapter's rule), as indices into the
    // setup's `slack_loads`: the tensions of the slings and grommets on it, and its own load
    // where that counts (see tackle_study_chapter::LiftPointSlackRule).
    std::vector<size_t> slack_loops;
    std::optional<size_t> slack_own;
  };

  // A load that says where a lift point is slack: slack in a load case where it is no more than
  // 1 % of its largest, the largest the timeline recorded at first, then the largest of any load
  // case the search met. A sling's or grommet's tension is also slack where it only hangs on its
  // lift points (the chapter's rule, tackle_study_chapter::lifting_tension).
  struct SlackLoad {
    size_t request = 0;
    double largest_recorded = 0.0;  // [kN]
    // The column of its largest value, whose load case runs first to measure it; none when it
    // has no column.
    std::optional<size_t> column;
    // The largest tension at which a sling or grommet only hangs on its lift points
    // (tackle_study_chapter::hanging_tension) [kN].
    double hanging_tension = 0.0;
    // The requests of the offlead and the sidelead of each lift point it lies on, in pairs; none
    // where whether it hangs is not known.
    std::vector<size_t> lift_point_angles;
  };

  struct Setup {
    size_t variations = 0;
    std::vector<ColumnSetup> columns;
    std::vector<SlackLoad> slack_loads;
    // The slack loads that are the tensions of slings and grommets: which of them carry load is
    // the regime of a load case, and where a single turn changes it, single turns mislead.
    std::vector<size_t> carrying;
    // Per grommet of the friction sets, the timeline indices of its friction load cases.
    std::vector<std::vector<size_t>> friction_cases;
    // The threads the runner runs trials on. With more than one, the escape fills a run of fewer
    // trials than threads with load cases it is likely to ask next (run ahead): their values are
    // kept apart and met only once the search asks for them, as if run then, so that the search
    // is the same on any number of threads.
    size_t threads = 1;
  };

  // A trial load case: its directions and friction, the column it was asked for first (which
  // names it) and its number among the search's load cases, from 1; a trial run ahead, which the
  // search may never ask for, is numbered apart, from 1, and counts only once asked for.
  struct Trial {
    Directions directions;
    Friction friction;
    size_t column = 0;
    size_t number = 0;
    bool ahead = false;
  };
  // Runs trial load cases and gives the value of every request in each, in order: a row of NaN
  // where a trial has no balance (it governs nothing). None when the user asked to stop.
  using Runner =
      std::function<std::optional<std::vector<std::vector<double>>>(const std::vector<Trial>&)>;

  // What the search settled for a column.
  struct Governing {
    Directions directions;
    Friction friction;
    double value = -std::numeric_limits<double>::infinity();  // its request times its sense
  };

  // What the bound of a search is worked out from, all known before the run: the columns, the
  // items and lift-point loads among them (the columns that escape), the single variations and
  // the friction load cases of all grommets.
  struct Size {
    size_t columns = 0;
    size_t escaping = 0;
    size_t variations = 0;
    size_t friction_loadcases = 0;
    size_t items = 0;   // the escaping columns that are items
    size_t angles = 0;  // lift points' angles, which escape last
  };
  // The most trial load cases of a search, and the shares of its steps (their sum).
  struct Shares {
    size_t descend = 0;
    size_t friction = 0;
    size_t escape = 0;
    size_t total() const { return descend + friction + escape; }
  };
  static Shares shares(const Size& size);
  static size_t bound(const Size& size) { return shares(size).total(); }
  size_t bound() const { return shares_.total(); }

  GoverningSearch(Setup setup, Runner run);

  bool measure_slack_borders();
  bool descend();
  bool turn_friction();
  bool escape();
  bool settle_friction();
  bool escape_angles();
  std::vector<Governing> governing() const;

  // A trial load case without balance that the search asked for: the column it asked for it
  // first, its directions and friction load cases.
  struct LeftOut {
    size_t column = 0;
    Directions directions;
    Friction friction;
  };

  size_t loadcases() const { return loadcases_; }  // trial load cases run
  // Of those, the ones without balance, in the order the search met them.
  size_t left_out() const { return left_out_.size(); }
  const std::vector<LeftOut>& left_out_cases() const { return left_out_; }
  size_t passes() const { return passes_; }  // passes of single turns that ran load cases

 private:
  // Directions packed 64 to a word, which the search's tables compare in the order of the
  // directions themselves (a set bit after a clear one at the first that differs) at a few words'
  // cost: the tables hold a load case per trial, and the search looks each one up many times.
  class Packed {
   public:
    Packed() = default;
    Packed(const Directions& d);  // NOLINT(google-explicit-constructor): a load case's directions
    Directions directions() const;
    size_t size() const { return size_; }
    bool operator[](size_t k) const { return (words_[k / 64] >> (k % 64)) & 1U; }
    void flip(size_t k) { words_[k / 64] ^= uint64_t{1} << (k % 64); }
    bool operator==(const Packed&) const = default;
    std::strong_ordering operator<=>(const Packed& other) const;

   private:
    std::vector<uint64_t> words_;
    size_t size_ = 0;
  };
  struct Case {
    Packed first;  // the directions
    Friction second;
    bool operator==(const Case&) const = default;
    std::strong_ordering operator<=>(const Case&) const = default;
  };
  // The directions with variation k turned.
  static Packed turned(Packed d, size_t k);
  // Load cases asked for, each with the column that asks for it (a column's one after another).
  using Asked = std::vector<std::pair<size_t, Case>>;
  // Load cases to run, each with the columns that ask for it, and an order of them.
  using ToRun = std::map<Case, std::vector<size_t>>;
  using RunOrder = std::vector<ToRun::const_iterator>;
  struct Column {
    ColumnSetup setup;
    Case best;
    double best_value = -std::numeric_limits<double>::infinity();
    // Its value in the load cases it asked for or that raised it.
    std::map<Case, double> seen;
    // Angles: the loads that say whether the lift point is slack there (slack_loops, slack_own).
    std::map<Case, std::vector<double>> load;
    std::set<Case> climbed;  // the load cases a whole pass of single turns ran from
  };
  // A climb of one column by single turns: from where it stands to the best single turn (or to
  // all turns that raised it at once), until none raises it. A free climb goes on from the
  // column's best where that is better; one of its own keeps its path (a friction choice, or a
  // variation held turned).
  struct Climb {
    size_t column = 0;
    Case at;
    bool own_path = false;
    Directions held;  // the variations it does not turn (none where empty)
    std::optional<Packed> together;
    bool done = false;
    // A climb from a further kick of the escape (see tied_kicks): it takes only rises of more than
    // kPlateau of its value, and gives up where its value and the rises of all single turns that
    // raise it there, added up, do not pass this (the column's best when it set out).
    std::optional<double> reach;
  };
  // A free climb of column `c` from `at`.
  static Climb free_climb(size_t c, Case at) {
    Climb cl;
    cl.column = c;
    cl.at = std::move(at);
    return cl;
  }
  // A climb of column `c` that keeps its own path from `at` (a friction choice).
  static Climb own_climb(size_t c, Case at) {
    Climb cl = free_climb(c, std::move(at));
    cl.own_path = true;
    return cl;
  }
  // A climb of column `c` of its own path with variation `k` turned from `from` and held there.
  Climb held_climb(size_t c, const Case& from, size_t k) const;
  // A climb of column `c` of its own path from `from` with every variation turned and held that
  // moves its value `at` there by no more than kPlateau of it (the lengths of slings slack there,
  // all at once: what those do once they carry); none where no variation is so.
  std::optional<Climb> plateau_climb(size_t c, const Case& from, double at) const;
  // The single turns around a climb's load case that raise its value `from` by more than `rise`:
  // the best of them, the directions with all of them turned together, how many and their rises
  // added up.
  struct Rises {
    std::optional<Case> best;
    Packed together;
    size_t count = 0;
    double sum = 0.0;
  };
  Rises rises_around(const Climb& cl, const std::vector<Case>& around, double from,
                     double rise) const;

  // Whether the column is a lift point's value, whose search turns the friction load cases too
  // (the others take another friction load case only where a trial of another column met it).
  bool lift_point(size_t c) const {
    return cols_[c].setup.kind == Kind::LiftPoint || cols_[c].setup.kind == Kind::LiftAngle;
  }
  // Whether an angle's lift point is slack, with `loads` its slack loads in a load case.
  bool slack_in(size_t c, const std::vector<double>& loads) const;
  std::vector<double> slack_loads_in(size_t c, const std::vector<double>& row) const;
  // The value of slack load `l` in a load case that counts for its slack, with `row` the requests'
  // values there: a sling's tension, none where it hangs on its lift points.
  double slack_load_in(size_t l, const std::vector<double>& row) const;
  // Its value in a load case, with `row` the requests' values there.
  double value_in(size_t c, const std::vector<double>& row) const;
  double meet(size_t c, const Case& k, const std::vector<double>& row);
  double value(size_t c, const Case& k) const { return cols_[c].seen.at(k); }
  void raise_limits(const std::vector<std::vector<double>>& rows);
  void take_if_better(size_t c, const Case& k, const std::vector<double>& row);
  // Runs what the columns ask for and have not met, each load case once, while the search's load
  // cases stay within `limit`: a column's trials (given one after another) all run or none. Every
  // load case counts for every column. False when stopped.
  bool run(const Asked& asked, size_t limit);
  // Of `asked`, the load cases to run within `limit`, each once; those the search ran before are
  // met from their kept values at once.
  ToRun to_run(const Asked& asked, size_t limit);
  // Runs the load cases `order[from]` up to `order[to]` and meets their values. False when
  // stopped.
  bool run_batch(const RunOrder& order, size_t from, size_t to);
  // Where load case `k` ran ahead: its values into `values`, no longer kept apart.
  bool take_ahead(const Case& k, std::vector<double>& values);
  // Runs the load cases `missing` of a batch from `from` of `order` and puts their values into
  // `got` (by their place in the batch); the threads the batch leaves idle run ahead. False when
  // stopped.
  bool run_trials(const RunOrder& order, size_t from, const std::vector<size_t>& missing,
                  std::vector<std::vector<double>>& got);
  // The load cases to run ahead beside a run of `trials` trials of `order`: as many as leave no
  // thread idle, while the escape runs on more than one thread.
  std::vector<Case> ahead_of(const RunOrder& order, size_t trials) const;
  void keep_ahead(const Case& k, std::vector<double> values);
  // Keeps the values of a load case run and meets them: the columns that asked for it take them,
  // every other column where they raise it. One without balance (a row of NaN) is left out.
  void record(const ToRun::value_type& ran, const std::vector<double>& values);
  // What was met from kept values raises the columns that asked for it.
  void raise_by_met(const Asked& asked);
  // Passes of the climbs, at most `passes`. False when stopped.
  bool climb(std::vector<Climb>& climbs, size_t passes, size_t limit);
  // Runs the load case of each climb's turns that raised it together and takes it where it raises
  // the climb more than its best single turn did. False when stopped.
  bool run_together(std::vector<Climb>& climbs, size_t limit);
  // The climbs that turn in the next pass, by column: each not done stands on its column's best
  // where that is better (a free climb), and is done where a pass turned from there before.
  std::vector<size_t> place_climbs(std::vector<Climb>& climbs) const;
  // A climb's step once its turns ran: to its best single turn, or done where none raises it
  // (a further kick's, also where its rises can not reach its mark) or a turn did not run.
  void step(Climb& cl);
  // The best load case the angle met that no pass turned from yet, of another value than those.
  std::optional<Case> restart(size_t c) const;
  std::vector<Case> turns(const Case& from, const Directions& held) const;
  // The slings and grommets that are slack in a load case run, by their slack loads' largest.
  std::vector<bool> regime(const Case& k) const;
  // From a load case, with `moved` how much each single turn moves a column's value there: the
  // variations held turned by the first climbs of an item's escape (those whose turn changes
  // which slings and grommets carry load, those that change most first, then those that move the
  // value most; at most kKicks), and every corner of its strongest variations (several turns at
  // once, single turns aside).
  std::vector<size_t> kick_variations(const Case& from, const std::vector<double>& moved) const;
  static std::vector<Case> strongest_corners(const Case& from, const std::vector<double>& moved);
  // The further kicks of an item's escape, where those of kick_variations (`tried`) led nowhere:
  // the other single turns that change which slings and grommets carry load, ordered by how tied
  // those that change are to the column's value (each by the cosine of the sizes of its tension's
  // changes and the column's over the single turns from `from`, added up), then by `moved`; at
  // most kKicks. A turn that changes only slings of another hook ranks below one that changes
  // fewer that share the column's load. Second comes the turn that makes the most more slack
  // slings and grommets take load than carrying ones slack (it opens a load path; those slings
  // were slack, so they rank low by how tied they are), the most tied among equals. Each such
  // kick tries the corners of the single turns that raise the value most there before it climbs.
  // From a further kick's load case (its variation held): every single turn, then every corner of
  // the up to 4 that raise the column most there; the kick goes on from the best of them (a new
  // load path takes several turns at once to carry the load back to the item). False when stopped.
  bool kick_corners(Climb& kick, size_t limit);
  // The escape of the columns `order`, in that order (see escape()).
  bool escape_columns(std::vector<size_t> order);
  // One column's escape within its share: rounds from its best while a round raises it.
  bool escape_column(size_t c);
  enum class Round { Stopped, Raised, Settled };
  // A round of a column's escape within `limit`: it settles at its best, tries the corners of its
  // strongest variations there and, an item, climbs from its kicks. Raised where that took its
  // best past where the round set out.
  Round escape_round(size_t c, size_t limit);
  // How much each single turn from `from` moves column `c`'s value `at` there (0 where the
  // turned load case has none).
  std::vector<double> moved_by_turns(size_t c, const Case& from, double at) const;
  // An item's kicks from `from` where its value is `at`: climbs held and then free from those of
  // `kicks`, then the further kicks one at a time until one passes `at`. False when stopped.
  bool climb_kicks(size_t c, const Case& from, double at, const std::vector<double>& moved,
                   const std::vector<size_t>& kicked, std::vector<Climb>& kicks, size_t limit);
  std::vector<size_t> tied_kicks(const Case& from, const std::vector<double>& moved,
                                 const std::vector<size_t>& tried) const;
  // Over the single turns from a load case, per sling or grommet of `carrying`: the sum of its
  // tension's change times the column's, and of its change squared; the column's change squared,
  // summed; and the regime each turn has (none where it did not run).
  struct Ties {
    std::vector<double> along, own;
    double column = 0.0;
    std::vector<std::vector<bool>> regimes;
  };
  Ties ties_at(const Case& from, const std::vector<double>& from_values,
               const std::vector<double>& moved) const;
  // A lift point's climbs in other friction choices from its best (see turn_friction()): in the
  // best choice of each group that acts on column `c` alike, at most kFrictionClimbs.
  std::vector<Climb> friction_climbs(size_t c) const;

  // Load cases the escape may ask next that are not asked or known, at most `room`, `asked` aside:
  // those of its columns from the one it is at, in its order, each from its best load case (the
  // best and its single turns, then where all those are known the corners of its strongest
  // variations there).
  std::vector<Case> guesses(size_t room, const std::set<Case>& asked) const;

  // The values of the load cases run, so that none runs twice (up to kKeptValues numbers): where
  // each lies in `values_`, which holds them out of memory.
  std::map<Case, KeptValues::Row> rows_;
  KeptValues values_;
  std::vector<double> kept_row(std::map<Case, KeptValues::Row>::const_iterator at) const {
    return values_.read(at->second);
  }
  // The values of the load cases run ahead and not asked for yet (up to kKeptValues numbers).
  std::map<Case, std::vector<double>> ahead_;
  size_t ahead_kept_ = 0;
  size_t ahead_run_ = 0;
  // While the escape runs: its columns in order, and where it is.
  std::vector<size_t> escape_order_;
  std::optional<size_t> escape_at_;
  size_t kept_ = 0;
  void keep(const Case& k, const std::vector<double>& row);

  Setup setup_;
  Runner run_;
  Shares shares_;
  std::vector<Column> cols_;
  // Per slack load, its largest so far [kN]; per column, whether it is an angle judged by them.
  std::vector<double> largest_;
  std::vector<bool> angle_;
  // The friction choices: those that govern some column's value at the base case.
  std::vector<Friction> choices_;
  size_t loadcases_ = 0;
  std::vector<LeftOut> left_out_;
  size_t passes_ = 0;
};

}  // namespace velm_rigging
