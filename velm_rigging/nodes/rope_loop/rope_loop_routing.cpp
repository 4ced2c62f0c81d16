// RopeLoop: the search for the routing over sheaves with the least stretch. Every admissible choice
// of the per-connection flags (and, for a grommet, of the side of each pass) is weighed by the
// cable geometry of a rope of negligible length laid that way over the connections where they
// stand; the one whose path is shortest wins. Nothing is made in the scene and nothing moves.

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "velm/core/errors.h"
#include "velm/core/settings.h"
#include "velm/scene/cable.h"
#include "velm/scene/scene.h"
#include "velm/solver/cable_geometry.h"
#include "velm_rigging/nodes/rope_loop/internal/rope_loop.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"

namespace velm_rigging {

using velm::NodePtr;
using velm::NodeRef;

namespace {

// The running minimum starts here; a stretch that is not below it never wins.
constexpr double kNoStretchYet = 1e9;
// The rope a candidate is weighed on is this short [m], so its stretch grows with the length of
// the routed path.
constexpr double kSearchRopeLength = 1e-05;

// The stretch of a rope of unstretched length `length` [m] laid over `connections` as the vectors
// say: a loop where it ends where it starts, as a cable over the same connections would be. A route
// the geometry refuses is refused naming the rope loop `name` and the connection.
double stretch_over(const std::string& name, const std::vector<NodePtr>& connections,
                    const std::vector<bool>& reversed, const std::vector<double>& offsets,
                    const std::vector<double>& max_winding_angles, double length) {
  const bool loop = connections.size() >= 2 && connections.front() == connections.back();
  try {
    return velm::solver::compute_cable_geometry(
               velm::route_over(connections, reversed, offsets, max_winding_angles, loop, length))
        .stretch;
  } catch (const velm::solver::RouteRefused& refused) {
    throw velm::ValueError(velm::route_refused_text(name, connections, refused));
  }
}

[[noreturn]] void throw_no_winner(const std::string& name, size_t n, size_t tried) {
  throw velm::ValueError("Can not determine optimum direction of cable over sheaves for " + name +
                         " with " + std::to_string(n) + " connections. Tried " +
                         std::to_string(tried) + " combinations.");
}

// The search tries every candidate; beyond this many it would not end in useful time, so it is
// refused before anything is made.
void check_combination_count(const std::string& name, size_t n, double combinations) {
  if (combinations > static_cast<double>(internal::kMaxRoutingCombinations))
    throw velm::ValueError("Can not determine optimum direction of cable over sheaves for " + name +
                           " with " + std::to_string(n) + " connections: more than " +
                           std::to_string(internal::kMaxRoutingCombinations) +
                           " combinations to try.");
}

}  // namespace

namespace internal {

void for_each_sling_routing_candidate(const std::vector<NodePtr>& connections,
                                      bool second_time_opposite_direction,
                                      const std::function<void(const std::vector<bool>&)>& visit) {
  const size_t n = connections.size();
  if (n < 2) return;
  const size_t m = n - 2;
  if (m >= 63) return;  // refused by the caller's count check long before

  // The bits of a candidate's number, most significant first, belong to the intermediate
  // connections in the order 2, 1, 3, 4, ..., m (numbered from 1); a bit 0 means reversed.
  std::vector<size_t> owner(m);
  for (size_t k = 0; k < m; ++k) owner[k] = k + 1;
  if (m >= 2) std::swap(owner[0], owner[1]);

  // A node passed exactly twice is passed the other way the second time, unless it carries both
  // eyes.
  std::vector<std::pair<size_t, size_t>> opposite;
  if (second_time_opposite_direction) {
    std::map<const velm::Node*, std::vector<size_t>> at;
    for (size_t i = 0; i < n; ++i) at[connections[i].get()].push_back(i);
    for (const auto& [node, where] : at) {
      if (where.size() != 2 || (where[0] == 0 && where[1] == n - 1)) continue;
      opposite.emplace_back(where[0], where[1]);
    }
  }

  std::vector<bool> full(n, false);
  const uint64_t count = uint64_t{1} << m;
  for (uint64_t j = 0; j < count; ++j) {
    for (size_t k = 0; k < m; ++k) {
      const bool bit = (j >> (m - 1 - k)) & 1U;
      full[owner[k]] = !bit;
    }
    bool keep = true;
    for (const auto& [i1, i2] : opposite) keep = keep && full[i1] != full[i2];
    if (keep) visit(full);
  }
}

size_t connections_index(const std::vector<NodePtr>& connections, const NodePtr& node) {
  for (size_t i = 0; i < connections.size(); ++i)
    if (connections[i] == node) return i;
  return connections.size();
}

bool passes_each_node_on_its_own_side(const std::vector<NodePtr>& connections,
                                      const std::vector<bool>& reversed,
                                      const std::vector<double>& offsets) {
  // The signed offset of a pass: a reversed pass lies towards +axis, the other towards -axis.
  for (size_t i = 0; i < connections.size(); ++i) {
    const double si = reversed[i] ? offsets[i] : -offsets[i];
    for (size_t k = 0; k < i; ++k) {
      const double sk = reversed[k] ? offsets[k] : -offsets[k];
      if (connections[k] == connections[i] && sk == si) return false;
    }
  }
  return true;
}

}  // namespace internal

void RopeLoop::set_optimum_connection_directions() {
  if (is_sling())
    _set_optimum_connection_directions_sling();
  else
    _set_optimum_connection_directions_grommet();
}

void RopeLoop::_set_optimum_connection_directions_sling(bool second_time_opposite_direction) {
  const std::vector<NodePtr> c = connections();
  const size_t n = c.size();
  if (n == 2) {
    set_reversed({false, false});
    return;
  }
  if (n < 2) throw_no_winner(name(), n, 0);
  check_combination_count(name(), n, std::ldexp(1.0, static_cast<int>(n - 2)));

  // The rope runs between the pin centres, as the sling itself does, over the intermediate
  // connections with the node's offsets.
  std::vector<NodePtr> passes = c;
  for (NodePtr* end : {&passes.front(), &passes.back()})
    if (dynamic_cast<const velm::Circle*>(end->get())) *end = (*end)->parent();
  const std::vector<double> o = offsets();
  const std::vector<double> winding(n, velm::DEFAULT_WINDING_ANGLE);

  double minimum = kNoStretchYet;
  std::optional<std::vector<bool>> winner;
  size_t tried = 0;
  internal::for_each_sling_routing_candidate(
      c, second_time_opposite_direction, [&](const std::vector<bool>& candidate) {
        ++tried;
        const double stretch =
            stretch_over(name(), passes, candidate, o, winding, kSearchRopeLength);
        // Equal stretch keeps the earlier candidate.
        if (stretch < minimum) {
          minimum = stretch;
          winner = candidate;
        }
      });
  if (!winner) throw_no_winner(name(), n, tried);
  set_reversed(*winner);
}

std::vector<std::vector<bool>> RopeLoop::_grommet_give_combinations_for_reversed() const {
  const size_t n = _connections.size();
  check_combination_count(name(), n, std::ldexp(1.0, static_cast<int>(n)));
  // The first entry varies slowest, true before false.
  std::vector<std::vector<bool>> out;
  const uint64_t count = uint64_t{1} << n;
  for (uint64_t j = 0; j < count; ++j) {
    std::vector<bool> r(n);
    for (size_t k = 0; k < n; ++k) r[k] = !((j >> (n - 1 - k)) & 1U);
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<std::vector<double>> RopeLoop::_grommet_give_combinations_for_offsets() const {
  const std::vector<std::vector<double>> options = grommet_offset_options();
  double count = 1;
  for (const auto& o : options) count *= static_cast<double>(o.size());
  check_combination_count(name(), options.size(), count);
  // The product, the first entry varying slowest.
  std::vector<std::vector<double>> out{{}};
  for (const auto& o : options) {
    std::vector<std::vector<double>> next;
    for (const auto& head : out)
      for (double v : o) {
        next.push_back(head);
        next.back().push_back(v);
      }
    out = std::move(next);
  }
  return out;
}

std::vector<std::vector<double>> RopeLoop::grommet_offset_options() const {
  const size_t n = _connections.size();
  std::vector<std::vector<double>> options(n);
  for (size_t i = 0; i < n; ++i) {
    if (_mode == RopeLoopMode::LINE) {
      // Out and back pass every connection; a line between two different end connections turns
      // at its ends, which need no side.
      const bool end = (i == 0 || i == n - 1) && _connections.front() != _connections.back();
      options[i] = end ? std::vector<double>{0.0} : std::vector<double>{-1.0, 1.0};
    } else {
      const auto times = std::count(_connections.begin(), _connections.end(), _connections[i]);
      options[i] = times > 1 ? std::vector<double>{-1.0, 1.0} : std::vector<double>{0.0};
    }
  }
  return options;
}

bool RopeLoop::_grommet_needs_offsets_for_routing() const {
  if (_mode == RopeLoopMode::LINE) return true;
  for (size_t i = 0; i < _connections.size(); ++i)
    if (internal::connections_index(_connections, _connections[i]) != i) return true;
  return false;
}

void RopeLoop::_set_optimum_connection_directions_grommet() {
  const std::vector<NodePtr> c = connections();
  const size_t n = c.size();
  double count = std::ldexp(1.0, static_cast<int>(n));
  for (const auto& o : grommet_offset_options()) count *= static_cast<double>(o.size());
  check_combination_count(name(), n, count);
  const auto R = _grommet_give_combinations_for_reversed();
  const auto O = _grommet_give_combinations_for_offsets();

  // A node passed more than once must be passed at a different signed offset each time.
  std::vector<std::pair<const std::vector<bool>*, const std::vector<double>*>> kept;
  for (const auto& r : R)
    for (const auto& o : O)
      if (internal::passes_each_node_on_its_own_side(c, r, o)) kept.emplace_back(&r, &o);

  // A candidate names the side of each pass; the pass lies half the rope's diameter towards it,
  // beside the other pass and touching it, as a rigger lays it and as the node keeps it.
  const double half = half_rope_diameter();
  const auto laid = [half](const std::vector<double>& sides) {
    std::vector<double> out(sides.size());
    for (size_t i = 0; i < sides.size(); ++i) out[i] = sides[i] * half;
    return out;
  };

  // The rope: the node's wire at the length of negligible size, laid as the node's main cable
  // would be (round once, or out and back).
  RopeLoopUserProperties rope = *data_;
  rope.EA = 1;
  rope.length = kSearchRopeLength;
  rope.length_definition = ULTIMATE_LENGTH;
  const double rope_length = rigging_item_properties_from_user_data(rope).total_wire_length.value();
  const std::vector<double> winding(n, velm::DEFAULT_WINDING_ANGLE);

  double minimum = kNoStretchYet;
  std::optional<std::pair<std::vector<bool>, std::vector<double>>> winner;
  for (const auto& [r, o] : kept) {
    std::vector<double> offsets = laid(*o);
    const Passes p = grommet_passes(*r, offsets, winding);
    const double stretch = stretch_over(name(), p.connections, p.reversed, p.offsets,
                                        p.max_winding_angles, rope_length);
    // Equal stretch keeps the earlier pair.
    if (stretch < minimum) {
      minimum = stretch;
      winner.emplace(*r, std::move(offsets));
    }
  }
  if (!winner) throw_no_winner(name(), n, kept.size());
  set_reversed(winner->first);
  set_offsets(winner->second);
}

}  // namespace velm_rigging
