// The search of smart mode for the load case that governs each value the chapter reports: the
// largest value of every request and the smallest of some (a column each). A load case is a corner
// of the variation box (the direction of every single variation) with a friction load case per
// grommet; the search runs trial load cases through the section and keeps, per column, the best
// it met. Its steps, in the order the section calls them:
//
//   GoverningSearch search(setup, run_trials);
//   search.measure_slack_borders();  // the load case of each lift point's largest load
//   search.descend();                // single turns from the measured directions, then further
//   starts search.turn_friction();          // lift-point columns: every friction load case at
//   their best search.escape();                 // items: every corner of their strongest
//   variations search.governing();              // per column: its directions and friction load
//   cases
//
// Every step spends no more trial load cases than its share of `bound()`, which the section
// announces before the run; each returns false when the runner was stopped. The search depends on
// the values the runner gives and on nothing else: it is the same on any number of threads.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace velm_rigging {

class GoverningSearch {
 public:
  // The directions of a load case: a bit per single variation, set for -1.
  using Directions = std::vector<bool>;
  // Per grommet of the friction sets, the timeline index of the friction load case taken.
  using Friction = std::vector<size_t>;

  // What a column stands for, which decides the effort spent on it.
  enum class Kind {
    Item,       // the largest load of a sling, grommet or shackle: it governs a verdict
    LiftPoint,  // a value of a lift point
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
    // Angles: the request of the lift point's load, the column of its largest value and the
    // largest load the timeline recorded [kN].
    size_t load_request = 0;
    size_t load_column = 0;
    double largest_recorded = 0.0;
  };

  struct Setup {
    size_t variations = 0;
    std::vector<ColumnSetup> columns;
    // Per grommet of the friction sets, the timeline indices of its friction load cases.
    std::vector<std::vector<size_t>> friction_cases;
  };

  // A trial load case: its directions and friction, the column it was asked for first (which
  // names it) and its number among the search's load cases, from 1.
  struct Trial {
    Directions directions;
    Friction friction;
    size_t column = 0;
    size_t number = 0;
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

  // The most trial load cases of a search, worked out before the run from what the run knows
  // then: the columns (`items` and `lift_point_columns` among them), the single variations and
  // the friction load cases of all grommets.
  static size_t bound(size_t columns, size_t items, size_t lift_point_columns, size_t variations,
                      size_t friction_loadcases);
  size_t bound() const;

  GoverningSearch(Setup setup, Runner run);

  bool measure_slack_borders();
  bool descend();
  bool turn_friction();
  bool escape();
  std::vector<Governing> governing() const;

  size_t loadcases() const { return loadcases_; }  // trial load cases run
  size_t passes() const { return passes_; }        // passes of single turns that ran load cases

 private:
  struct Column {
    ColumnSetup setup;
    Friction friction;
    std::map<Directions, double> seen;  // its value in the load cases it met (of its friction)
    std::map<Directions, double> load;  // angles: the lift point's load there [kN]
    Directions centre;                  // the load case its next pass turns from
    std::vector<Directions> turned_from;
    Directions best;
    double best_value = -std::numeric_limits<double>::infinity();
    std::optional<Directions> together;  // every turn of its last pass that raised it, at once
  };
  struct Slack {
    double largest = 0.0;                                    // [kN]
    double limit = std::numeric_limits<double>::infinity();  // [kN], until its load case ran
  };

  // Its value in a load case of its friction, with `row` the requests' values there.
  double value_in(size_t c, const std::vector<double>& row) const;
  double meet(size_t c, const Directions& d, const std::vector<double>& row);
  double value(size_t c, const Directions& d) const { return cols_[c].seen.at(d); }
  void raise_limits(const std::vector<std::vector<double>>& rows);
  // Runs what the columns ask for and have not met, each load case once, while the search's load
  // cases stay within `limit`: a column's trials all run or none. Every load case counts for every
  // column of its friction. False when stopped.
  bool run(const std::vector<std::pair<size_t, Directions>>& asked, size_t limit);
  // Turns every variation round in the centre of each column given. False when stopped.
  bool turn_each(const std::vector<size_t>& columns, size_t limit);
  // From each column's best, single turns until none raises it. False when stopped.
  bool settle(const std::vector<size_t>& columns, size_t limit);
  // The best load case the column met that no pass turned from yet, of another value than those.
  std::optional<Directions> restart(size_t c) const;
  void regroup();

  // The values of the load cases run, so that none runs twice (up to kKeptValues numbers).
  std::map<std::pair<Directions, Friction>, std::vector<double>> rows_;
  size_t kept_ = 0;
  // Keeps a load case's values; gives them where kept.
  const std::vector<double>& keep(const Directions& d, const Friction& f, std::vector<double> row);

  Setup setup_;
  Runner run_;
  std::vector<Column> cols_;
  std::vector<std::optional<Slack>> slack_;
  std::map<Friction, std::vector<size_t>> by_friction_;
  size_t loadcases_ = 0;
  size_t passes_ = 0;
};

}  // namespace velm_rigging
