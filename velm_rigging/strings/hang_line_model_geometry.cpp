// Model2D: the vertical geometry of the schematic. Heights are grown from both circle levels at
// once, downward from the upper circles and upward from the lower ones, in repeated passes over the
// connections, the shackles and the slings and grommets; the distance between the levels is found
// where the two fronts meet.
//
// While a run lasts, a point's value carries its side in its sign: -(1 + depth below the upper
// level) on the upper side, +(1 + height above the lower level) on the lower side, so every upper
// circle point starts at -1 and every lower one at +1. Values keep their number kind: the circle
// levels are integers, and a length, an inside length or a division makes a value real.
#include <cstdint>
#include <string>
#include <vector>

#include "velm/core/channels.h"
#include "velm/core/errors.h"
#include "velm_rigging/strings/hang_line_model.h"

namespace velm_rigging {

namespace {

using velm::Num;

// Arithmetic that keeps the kind: integer with integer stays integer (real where an integer would
// overflow), anything with a real is real.
Num add(const Num& a, const Num& b) {
  int64_t r = 0;
  if (a.is_int() && b.is_int() && !__builtin_add_overflow(a.as_int(), b.as_int(), &r)) return r;
  return a.value() + b.value();
}

Num negate(const Num& a) {
  if (a.is_int() && a.as_int() != INT64_MIN) return -a.as_int();
  return -a.value();
}

Num subtract(const Num& a, const Num& b) {
  return add(a, negate(b));
}

Num absolute(const Num& a) {
  return a.value() < 0 ? negate(a) : a;
}

Num times(int64_t n, const Num& a) {
  int64_t r = 0;
  if (a.is_int() && !__builtin_mul_overflow(n, a.as_int(), &r)) return r;
  return static_cast<double>(n) * a.value();
}

Num sum(const std::vector<Num>& values) {
  Num total = 0;
  for (const Num& v : values) total = add(total, v);
  return total;
}

// The arithmetic mean, a real as a division gives it. Never called with an empty list.
Num mean(const std::vector<Num>& values) {
  return sum(values).value() / static_cast<double>(values.size());
}

bool names_circle(const std::vector<std::shared_ptr<velm::Circle>>& nodes,
                  const std::string& name) {
  for (const auto& node : nodes)
    if (node->name() == name) return true;
  return false;
}

void note(const std::string& text, const Num& value) {
  velm::detail(text + value.repr());
}

}  // namespace

void Model2D::determine_geometry() {
  const std::vector<std::shared_ptr<Point>> all_points = points();
  for (const auto& p : all_points) p->vertical_position.reset();
  std::optional<Num> z_distance;

  // Circle levels; a name on both sides counts as upper.
  for (const auto& circle : circles()) {
    const std::string name = circle->node->name();
    if (names_circle(_upper_circle_nodes, name))
      circle->point->vertical_position = Num(-1);
    else if (names_circle(_lower_circle_nodes, name))
      circle->point->vertical_position = Num(1);
    else
      throw velm::ValueError("Unknown circle");
  }

  // Every pass that is followed by another has set a new position, so the passes end.
  bool done_work = true;
  while (done_work) {
    done_work = false;

    // Across connections: connected points share one height.
    for (const auto& p : all_points) {
      if (p->vertical_position) {
        for (const auto& q : points_connected_to(p)) {
          if (!q->vertical_position) continue;
          const Num& vp = *p->vertical_position;
          const Num& vq = *q->vertical_position;
          if (vp.value() * vq.value() < 0 && !z_distance) {
            z_distance = subtract(add(absolute(vp), absolute(vq)), 2);
            note("Determined z_distance by connection to be ", *z_distance);
          }
        }
      } else {
        for (const auto& q : points_connected_to(p)) {
          if (!q->vertical_position) continue;
          p->vertical_position = q->vertical_position;
          done_work = true;
          break;
        }
      }
    }

    // Across shackles: the top lies the inside length above the bottom, whichever way the bow is.
    for (const auto& shackle : shackles) {
      auto& top = shackle->top->vertical_position;
      auto& bottom = shackle->bottom->vertical_position;
      if (top && !bottom) {
        bottom = subtract(*top, shackle->inside_length());
        note("Determined shackle bottom position at ", *bottom);
        done_work = true;
      } else if (!top && bottom) {
        top = add(*bottom, shackle->inside_length());
        note("Determined shackle top position at ", *top);
        done_work = true;
      } else if (top && bottom && top->value() < 0 && bottom->value() > 0 && !z_distance) {
        z_distance = subtract(add(add(negate(*top), *bottom), shackle->inside_length()), 2);
        note("Vertical distance calculated by shackle to be ", *z_distance);
      }
    }

    // Across slings and grommets: each wire between two neighbouring connected points spans the
    // length divided by the number of wires, the wires running alternately between the points at
    // even and at odd positions.
    for (const auto& cable : cables) {
      std::vector<std::shared_ptr<Point>> connected_points;
      for (const auto& p : cable->points)
        if (is_connected(p)) connected_points.push_back(p);
      if (connected_points.size() < 2) continue;
      const auto n_wires = static_cast<int64_t>(connected_points.size()) - 1;
      const Num v_distance = cable->item->length.value() / static_cast<double>(n_wires);

      std::vector<size_t> unknown;
      std::vector<Num> known_values;
      for (size_t i = 0; i < connected_points.size(); ++i) {
        if (connected_points[i]->vertical_position)
          known_values.push_back(*connected_points[i]->vertical_position);
        else
          unknown.push_back(i);
      }

      if (unknown.size() == 1) {
        bool all_positive = true, all_negative = true;
        for (const Num& v : known_values) {
          all_positive = all_positive && v.value() > 0;
          all_negative = all_negative && v.value() < 0;
        }
        if (!all_positive && !all_negative) continue;  // both sides known: a later pass
        const bool to_top = all_positive;
        const size_t i_unknown = unknown.front();
        std::vector<Num> vz_this_side, vz_other_side;
        for (size_t i = 0; i < connected_points.size(); ++i) {
          const Num v = i == i_unknown ? Num(0) : *connected_points[i]->vertical_position;
          (i % 2 == i_unknown % 2 ? vz_this_side : vz_other_side).push_back(v);
        }
        const Num d = to_top ? v_distance : negate(v_distance);
        const auto n_this_side = static_cast<int64_t>(vz_this_side.size());
        const Num value =
            subtract(times(n_this_side, add(d, mean(vz_other_side))), sum(vz_this_side));
        connected_points[i_unknown]->vertical_position = value;
        note("Added sling point at ", value);
        done_work = true;
      } else if (unknown.empty() && !z_distance) {
        std::vector<Num> z_upper, z_lower;
        for (const Num& v : known_values) {
          if (v.value() < 0) z_upper.push_back(v);
          if (v.value() > 0) z_lower.push_back(v);
        }
        if (!z_upper.empty() && !z_lower.empty())
          z_distance = subtract(add(add(absolute(mean(z_upper)), mean(z_lower)), v_distance), 2);
      }
    }
  }

  // Heights above the lower level; the sign of the working value alone tells the side.
  if (z_distance) {
    for (const auto& p : all_points) {
      auto& v = p->vertical_position;
      if (!v) continue;
      v = v->value() > 0 ? subtract(*v, 1) : add(add(*z_distance, *v), 1);
    }
  }
  z_dist = z_distance ? std::optional<double>(z_distance->value()) : std::nullopt;
}

}  // namespace velm_rigging
