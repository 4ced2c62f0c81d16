#include "velm/solver/cable_tension.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/solver/internal/tension_change.h"

namespace velm::solver {

double friction_ratio(double F, double wrap_deg) {
  if (F == 0.0 || wrap_deg == 0.0) return 1.0;
  return std::pow((1.0 + F) / (1.0 - F), wrap_deg / 180.0);
}

double friction_factor_for_ratio(double ratio, double wrap_deg) {
  // ((1+F)/(1−F)) = exp(2·artanh F), so F = tanh(90·ln(ratio)/θ); this stays finite for a ratio of
  // 0 or infinity (F = ∓1).
  if (wrap_deg == 0.0 || !(ratio >= 0.0) || std::isnan(ratio)) return 0.0;
  return std::tanh(90.0 * std::log(ratio) / wrap_deg);
}

namespace {

// One piece of a chain: a free span, an arc of constant tension, or an arc over which the tension
// grows by the ratio r.
struct Piece {
  bool is_span = false;
  int index = 0;      // span or pass
  double len = 0.0;   // path length [m]
  double m_in = 1.0;  // tension at its start / chain's start tension
  double r = 1.0;     // tension ratio over the piece
  // Of an arc at a pin: 1 its stuck part before the pin (the pin's split of the arc), 2 the part
  // after it; else 0, the whole of its segment.
  int part = 0;
  // Of an arc with Force friction: ln((1+F)/(1−F)), so that ln r = growth·θ/180 over a wrap θ
  // [deg].
  double growth = 0.0;
};

struct Chain {
  std::vector<Piece> pieces;
  double length = 0.0;  // unstretched [m]
  double T0 = 0.0;      // start tension [kN]
};

// The part of a piece's path length that is stretch at start tension a·EA (x = a·m_in), per metre,
// and its derivative to a. Constant tension: x/(1+x). Growing tension over the arc: the mean of
// that over the wrap, ln((1+x·r)/(1+x))/ln r.
void stretch_fraction(const Piece& p, double a, double& s, double& ds) {
  const double x = a * p.m_in;
  if (std::abs(p.r - 1.0) < 1e-12) {
    s = x / (1.0 + x);
    ds = p.m_in / ((1.0 + x) * (1.0 + x));
    return;
  }
  const double lr = std::log(p.r);
  s = std::log1p(x * (p.r - 1.0) / (1.0 + x)) / lr;
  ds = p.m_in * (p.r - 1.0) / ((1.0 + x * p.r) * (1.0 + x) * lr);
}

// Finds the start tension of a chain: the total stretch of its pieces equals its path length minus
// its unstretched length. The stretch grows and bends downward with the tension, so Newton's method
// from 0 rises monotonically to the root. In compression (allowed only on request) the first step
// overshoots and the following ones rise to the root.
void solve_chain(Chain& c, double EA, bool allow_compression) {
  double L = 0.0;
  for (const Piece& p : c.pieces) L += p.len;
  const double D = L - c.length;
  c.T0 = 0.0;
  if (EA <= 0.0 || D == 0.0 || (!(D > 0.0) && !allow_compression)) return;
  double a = 0.0;
  for (int it = 0; it < 200; ++it) {
    double g = -D, dg = 0.0;
    for (const Piece& p : c.pieces) {
      double s, ds;
      stretch_fraction(p, a, s, ds);
      g += p.len * s;
      dg += p.len * ds;
    }
    if (!(dg > 0.0)) break;
    const double step = -g / dg;
    if (D > 0.0 && !(step > 0.0)) break;  // at the root within rounding
    // keep 1 + a·m above 0 for every piece
    double next = a + step;
    for (const Piece& p : c.pieces) next = std::max(next, -0.5 / std::max(p.m_in, p.m_in * p.r));
    if (std::abs(next - a) <= 1e-15 * std::abs(next)) {
      a = next;
      break;
    }
    a = next;
  }
  c.T0 = a * EA;
}

// An open cable without friction entries: one chain whose pieces (arc 0, span 0, arc 1, …, the
// last arc) all carry the start tension. The same arithmetic as the general case below, to the bit
// (its factors m_in and r are 1 here), without setting up its pieces: a sling is worked out this
// way thousands of times per solve. With one tension over all pieces, what each piece's share of
// it is (the stretch per metre and its derivative, the energy per metre) is worked out once for
// all of them. `Spans` is the number of spans where known when compiled (a sling's one, whose
// loops the compiler then unrolls), else 0.
template <int Spans>
void open_cable_tensions(const TensionInput& in, TensionResult& out) {
  const int n_span = Spans > 0 ? Spans : static_cast<int>(in.spans.size());
  // Each piece in order: arc k, then span k (the last arc alone).
  auto for_pieces = [&](auto&& visit) {
    for (int k = 0; k < n_span; ++k) {
      visit(in.arcs[k], k, false);
      visit(in.spans[k], k, true);
    }
    visit(in.arcs[n_span], n_span, false);
  };
  constexpr double m = 1.0, r = 1.0;
  double L = 0.0;
  for_pieces([&](double len, int, bool) { L += len; });
  const double D = L - in.length;
  double T0 = 0.0;
  if (!(in.EA <= 0.0 || D == 0.0 || (!(D > 0.0) && !in.allow_compression))) {
    double a = 0.0;
    for (int it = 0; it < 200; ++it) {
      const double x = a * m;
      const double s = x / (1.0 + x);
      const double ds = m / ((1.0 + x) * (1.0 + x));
      double g = -D, dg = 0.0;
      for_pieces([&](double len, int, bool) {
        g += len * s;
        dg += len * ds;
      });
      if (!(dg > 0.0)) break;
      const double step = -g / dg;
      if (D > 0.0 && !(step > 0.0)) break;
      const double next = std::max(a + step, -0.5 / std::max(m, m * r));
      if (std::abs(next - a) <= 1e-15 * std::abs(next)) {
        a = next;
        break;
      }
      a = next;
    }
    T0 = a * in.EA;
  }

  // (sized, then every entry written: the storage of the last call is kept, and a list of the
  // size already is not resized)
  auto size_to = [](std::vector<double>& list, int n) {
    if (list.size() != static_cast<size_t>(n)) list.resize(n);
  };
  size_to(out.span_tensions, n_span);
  size_to(out.unstretched_spans, n_span);
  out.unstretched_arcs.assign(n_span + 1, 0.0);
  size_to(out.arc_in, n_span + 1);
  size_to(out.arc_out, n_span + 1);
  out.friction_forces.clear();
  out.calculated_friction_factor.reset();
  out.max_tension = 0.0;
  out.strain_energy = 0.0;
  const double a = in.EA > 0.0 ? T0 / in.EA : 0.0;
  double s = 0.0;
  if (a != 0.0) {
    const double x = a * m;
    s = x / (1.0 + x);
  }
  const double t = T0 * m;
  const double energy_share = 0.5 * t * t * (1.0 + r + r * r) / 3.0;
  for_pieces([&](double len, int k, bool is_span) {
    const double u = len * (1.0 - s);
    if (in.EA > 0.0) out.strain_energy += energy_share * u / in.EA;
    if (is_span) {
      out.span_tensions[k] = t;
      out.unstretched_spans[k] = u;
    } else {
      out.unstretched_arcs[k] += u;
    }
  });
  for (int p = 0; p <= n_span; ++p) {
    out.arc_in[p] = out.span_tensions[std::max(p - 1, 0)];
    out.arc_out[p] = out.span_tensions[std::min(p, n_span - 1)];
  }
  for (double span : out.span_tensions) out.max_tension = std::max(out.max_tension, span);
}

}  // namespace

TensionResult cable_tensions(const TensionInput& in, const std::vector<SolveFriction>& friction) {
  TensionResult out;
  cable_tensions(in, friction, out);
  return out;
}

namespace {

// (kept out of cable_tensions, which a sling takes thousands of times per solve, to its open case)
[[noreturn]] void refuse_arcs(const TensionInput& in) {
  throw ValueError("Cable path has " + std::to_string(in.arcs.size()) + " arcs and " +
                   std::to_string(in.wraps.size()) + " wraps for " +
                   std::to_string(in.spans.size()) + " spans");
}

[[noreturn]] void refuse_friction(size_t given, int expected) {
  throw ValueError("Cable has " + std::to_string(given) + " friction entries, expected " +
                   std::to_string(expected));
}

// A cable's chains: its pins (the passes of its Pinned connections), and its pieces in route order,
// a new chain at every pin, each chain with its unstretched length. `chains` holds `used` chains
// (and more kept from earlier calls, so that a solver working out a cable again and again allocates
// nothing anew).
struct Chains {
  std::vector<int> pins;
  std::vector<Chain> chains;
  size_t used = 0;
  std::vector<int> pin_points;  // the pins' friction points
  std::vector<double> shares;   // each chain's share of the length
};

// The shares of a cable's unstretched length that its chains take, between its pins `pin_points`
// (the friction points of its Pinned connections, in route order): an open cable's from its start
// to its first pin, from pin to pin and from its last pin to its end; a loop's from each pin to the
// next, once round (the whole with fewer than two pins). Where the pin positions along the cable
// give no such shares, the problem.
std::optional<PinPositionProblem> chain_shares(bool is_loop,
                                               const std::vector<SolveFriction>& friction,
                                               const std::vector<int>& pin_points,
                                               std::vector<double>& shares) {
  shares.clear();
  const int n = static_cast<int>(pin_points.size());
  for (int j = 0; j < n; ++j)
    if (!friction[pin_points[j]].pin_position_cable && (!is_loop || n > 1))
      return PinPositionProblem{"Pinned connection at pass " +
                                    std::to_string(is_loop ? pin_points[j] : pin_points[j] + 1) +
                                    " needs a pin position along the cable",
                                pin_points[j], pin_points[j]};
  const auto position = [&](int j) { return *friction[pin_points[j]].pin_position_cable; };
  const auto no_length = [](int first, int second) {
    return PinPositionProblem{"Pin positions along the cable leave no length between two pins",
                              first, second};
  };
  if (n == 0 || (is_loop && n == 1)) {
    shares.push_back(1.0);
  } else if (!is_loop) {
    double prev = 0.0;
    for (int j = 0; j <= n; ++j) {
      const double pos = j < n ? position(j) : 1.0;
      if (!(pos - prev > 0.0))
        return no_length(j > 0 ? pin_points[j - 1] : -1, j < n ? pin_points[j] : -1);
      shares.push_back(pos - prev);
      prev = pos;
    }
  } else {
    // Chain j runs from pin j to pin j+1, once round the loop.
    double total = 0.0;
    for (int j = 0; j < n; ++j) {
      double d = position((j + 1) % n) - position(j);
      if (d < 0.0) d += 1.0;
      if (!(d > 0.0 && d < 1.0)) return no_length(pin_points[j], pin_points[(j + 1) % n]);
      shares.push_back(d);
      total += d;
    }
    if (std::abs(total - 1.0) > 1e-9)
      return PinPositionProblem{"Pin positions along the cable are not in route order"};
  }
  return std::nullopt;
}

// Friction at each pass (none at the two ends of an open cable).
const SolveFriction* friction_at(const TensionInput& in, const std::vector<SolveFriction>& friction,
                                 int n_friction, int pass) {
  if (friction.empty()) return nullptr;
  const int i = in.is_loop ? pass : pass - 1;
  if (i < 0 || i >= n_friction) return nullptr;
  return &friction[i];
}

// Where a pin divides the arc at `pass`: the share of it before the pin.
double split_at(const TensionInput& in, int pass) {
  if (in.pin_split.empty()) return 0.5;
  return std::clamp(in.pin_split[pass], 0.0, 1.0);
}

// Lays out the chains of a cable whose sizes are checked (cable_tensions), each chain's start
// tension left at 0.
void build_chains(const TensionInput& in, const std::vector<SolveFriction>& friction, int n_span,
                  int n_pass, int n_friction, Chains& out) {
  auto friction_of = [&](int pass) { return friction_at(in, friction, n_friction, pass); };
  auto is_pinned = [&](int pass) {
    const SolveFriction* f = friction_of(pass);
    return f && f->type == FrictionType::Pinned;
  };

  std::vector<int>& pins = out.pins;
  pins.clear();
  for (int p = 0; p < n_pass; ++p)
    if (is_pinned(p)) pins.push_back(p);

  if (in.is_loop && pins.empty())
    for (int p = 0; p < n_pass; ++p)
      if (const SolveFriction* f = friction_of(p);
          f && f->type == FrictionType::Force && f->factor != 0)
        throw ValueError("Cable loop with Force friction needs a Pinned connection");

  // Walk the path in route order, starting a new chain at every pin. A loop starts at its first pin
  // (or at its first span when nothing holds it); an open cable at its first pass.
  std::vector<Chain>& chains = out.chains;
  size_t& used = out.used;
  used = 0;
  auto new_chain = [&] {
    if (used == chains.size()) chains.emplace_back();
    Chain& c = chains[used++];
    c.pieces.clear();
    c.length = 0.0;
    c.T0 = 0.0;
  };
  new_chain();
  double m = 1.0;
  auto add = [&](bool is_span, int index, double len, double r, int part = 0, double growth = 0.0) {
    chains[used - 1].pieces.push_back({is_span, index, len, m, r, part, growth});
    m *= r;
  };
  auto pass_arc = [&](int p) {
    const SolveFriction* f = friction_of(p);
    if (f && f->type == FrictionType::Pinned) {
      const double s = split_at(in, p);
      add(false, p, s * in.arcs[p], 1.0, 1);  // stuck part before the pin: the arriving tension
      new_chain();
      m = 1.0;
      add(false, p, (1.0 - s) * in.arcs[p], 1.0, 2);  // stuck part after the pin
      return;
    }
    if (f && f->type == FrictionType::Force) {
      add(false, p, in.arcs[p], friction_ratio(f->factor, in.wraps[p]), 0,
          f->factor == 0.0 ? 0.0 : std::log((1.0 + f->factor) / (1.0 - f->factor)));
      return;
    }
    add(false, p, in.arcs[p], 1.0);
  };

  if (!in.is_loop) {
    if (n_pass > 0) add(false, 0, in.arcs[0], 1.0);
    for (int k = 0; k < n_span; ++k) {
      add(true, k, in.spans[k], 1.0);
      if (k + 1 == n_pass - 1)
        add(false, k + 1, in.arcs[k + 1], 1.0);
      else
        pass_arc(k + 1);
    }
  } else if (pins.empty()) {
    for (int k = 0; k < n_span; ++k) {
      add(true, k, in.spans[k], 1.0);
      pass_arc((k + 1) % n_pass);
    }
  } else {
    // Start just after the first pin: its stuck part after the pin, then around to its part before.
    const int p0 = pins.front();
    const double s0 = split_at(in, p0);
    add(false, p0, (1.0 - s0) * in.arcs[p0], 1.0, 2);
    for (int j = 0; j < n_pass; ++j) {
      const int k = (p0 + j) % n_pass;
      add(true, k, in.spans[k], 1.0);
      const int next = (k + 1) % n_pass;
      if (next == p0)
        add(false, p0, s0 * in.arcs[p0], 1.0, 1);
      else
        pass_arc(next);
    }
  }

  // Unstretched length of each chain: the pin positions along the cable divide the length (a
  // loop's one pin holds it whole).
  if (pins.empty() || (in.is_loop && pins.size() == 1)) {
    chains[0].length = in.length;
    return;
  }
  out.pin_points.clear();
  for (int p : pins) out.pin_points.push_back(in.is_loop ? p : p - 1);
  if (const std::optional<PinPositionProblem> problem =
          chain_shares(in.is_loop, friction, out.pin_points, out.shares))
    throw ValueError(problem->text);
  for (size_t j = 0; j < used; ++j) chains[j].length = out.shares[j] * in.length;
}

// The general case of cable_tensions, its sizes checked: chains between pins, friction over the
// wraps.
void chain_tensions(const TensionInput& in, const std::vector<SolveFriction>& friction,
                    TensionResult& out, int n_span, int n_pass, int n_friction) {
  // The chains of the last call, kept per thread.
  thread_local Chains kept;
  build_chains(in, friction, n_span, n_pass, n_friction, kept);
  const std::vector<int>& pins = kept.pins;
  std::vector<Chain>& chains = kept.chains;
  const size_t used = kept.used;

  out.span_tensions.assign(n_span, 0.0);
  out.unstretched_spans.assign(n_span, 0.0);
  out.unstretched_arcs.assign(n_pass, 0.0);
  out.arc_in.assign(n_pass, 0.0);
  out.arc_out.assign(n_pass, 0.0);
  out.friction_forces.clear();
  out.calculated_friction_factor.reset();
  out.max_tension = 0.0;
  out.strain_energy = 0.0;
  for (size_t j = 0; j < used; ++j) {
    Chain& c = chains[j];
    solve_chain(c, in.EA, in.allow_compression);
    const double a = in.EA > 0.0 ? c.T0 / in.EA : 0.0;
    for (const Piece& p : c.pieces) {
      double s = 0.0, ds;
      if (a != 0.0) stretch_fraction(p, a, s, ds);
      const double u = p.len * (1.0 - s);
      if (in.EA > 0.0) {
        // tension T0·m_in growing by r over the piece: the mean of T² is T0²·m_in²·(1 + r + r²)/3
        // to within the curvature of the growth, exact where r = 1
        const double t = c.T0 * p.m_in;
        out.strain_energy += 0.5 * t * t * (1.0 + p.r + p.r * p.r) / 3.0 * u / in.EA;
      }
      if (p.is_span) {
        out.span_tensions[p.index] = c.T0 * p.m_in;
        out.unstretched_spans[p.index] = u;
      } else {
        out.unstretched_arcs[p.index] += u;
      }
    }
  }

  // Tensions arriving at and leaving each pass.
  for (int p = 0; p < n_pass; ++p) {
    const int before = in.is_loop ? (p + n_span - 1) % n_span : std::max(p - 1, 0);
    const int after = in.is_loop ? p : std::min(p, n_span - 1);
    if (n_span == 0) break;
    out.arc_in[p] = out.span_tensions[before];
    out.arc_out[p] = out.span_tensions[after];
  }
  for (int i = 0; i < n_friction && !friction.empty(); ++i) {
    const int p = in.is_loop ? i : i + 1;
    out.friction_forces.push_back(out.arc_out[p] - out.arc_in[p]);
  }
  if (!pins.empty()) {
    const int p = pins.front();
    const double tin = out.arc_in[p], tout = out.arc_out[p];
    out.calculated_friction_factor =
        (tin == 0.0 && tout == 0.0) ? 0.0 : friction_factor_for_ratio(tout / tin, in.wraps[p]);
  }
  for (double t : out.span_tensions) out.max_tension = std::max(out.max_tension, t);
}

}  // namespace

std::optional<PinPositionProblem> pin_position_problem(bool is_loop,
                                                       const std::vector<SolveFriction>& friction) {
  std::vector<int> pin_points;
  for (size_t i = 0; i < friction.size(); ++i)
    if (friction[i].type == FrictionType::Pinned) pin_points.push_back(static_cast<int>(i));
  std::vector<double> shares;
  return chain_shares(is_loop, friction, pin_points, shares);
}

void cable_tensions(const TensionInput& in, const std::vector<SolveFriction>& friction,
                    TensionResult& out) {
  const int n_span = static_cast<int>(in.spans.size());
  const int n_pass = in.is_loop ? n_span : n_span + 1;  // passes that carry an arc
  if (static_cast<int>(in.arcs.size()) != n_pass || static_cast<int>(in.wraps.size()) != n_pass)
    refuse_arcs(in);
  const int n_friction = in.is_loop ? n_pass : std::max(0, n_pass - 2);
  if (!friction.empty() && static_cast<int>(friction.size()) != n_friction)
    refuse_friction(friction.size(), n_friction);
  if (!in.is_loop && friction.empty() && n_span > 0)
    return n_span == 1 ? open_cable_tensions<1>(in, out) : open_cable_tensions<0>(in, out);
  chain_tensions(in, friction, out, n_span, n_pass, n_friction);
}

void internal::tension_change(const TensionInput& in, const std::vector<SolveFriction>& friction,
                              const TensionResult& base, const PathChange& d, TensionChange& out) {
  const int n_span = static_cast<int>(in.spans.size());
  const int n_pass = in.is_loop ? n_span : n_span + 1;
  const int n_friction = in.is_loop ? n_pass : std::max(0, n_pass - 2);
  thread_local Chains kept;
  build_chains(in, friction, n_span, n_pass, n_friction, kept);
  out.span_tensions.assign(n_span, Rate::Zero());
  out.unstretched_spans.assign(n_span, Rate::Zero());
  out.unstretched_arcs.assign(n_pass, Rate::Zero());

  // A piece's share of stretch s at a start tension a·EA (x = a·m_in), and its change with x and
  // with ε = ln r, where ln r grows with the wrap (s as stretch_fraction works it out; where r is
  // 1 within rounding its limit there).
  struct Fraction {
    double s = 0.0, sx = 0.0, se = 0.0;
  };
  auto fraction = [](const Piece& p, double a) {
    Fraction f;
    const double x = a * p.m_in;
    if (std::abs(p.r - 1.0) < 1e-12) {
      f.s = x / (1.0 + x);
      f.sx = 1.0 / ((1.0 + x) * (1.0 + x));
      f.se = 0.5 * x / ((1.0 + x) * (1.0 + x));
      return f;
    }
    const double lr = std::log(p.r);
    f.s = std::log1p(x * (p.r - 1.0) / (1.0 + x)) / lr;
    f.sx = (p.r - 1.0) / ((1.0 + x * p.r) * (1.0 + x) * lr);
    f.se = (x * p.r / (1.0 + x * p.r) - f.s) / lr;
    return f;
  };
  // A piece's change of path length: a span's, an arc's, or its stuck part's on either side of a
  // pin, which changes with the pin's split of the arc too.
  auto length_change = [&](const Piece& p) -> Rate {
    if (p.is_span) return d.spans[p.index];
    if (p.part == 0) return d.arcs[p.index];
    const double s = split_at(in, p.index);
    const Rate ds = in.pin_split.empty() ? Rate(Rate::Zero()) : d.pin_split[p.index];
    return p.part == 1 ? Rate(ds * in.arcs[p.index] + s * d.arcs[p.index])
                       : Rate(-ds * in.arcs[p.index] + (1.0 - s) * d.arcs[p.index]);
  };
  auto ratio_change = [&](const Piece& p) -> Rate {
    return p.growth != 0.0 ? Rate(p.growth / 180.0 * d.wraps[p.index]) : Rate(Rate::Zero());
  };

  for (size_t j = 0; j < kept.used; ++j) {
    Chain& c = kept.chains[j];
    // The start tension: that of its first span, whose level m_in is 1 (every piece before it, an
    // arc or a stuck part after a pin, keeps the tension), else the root sought again.
    const auto first_span =
        std::find_if(c.pieces.begin(), c.pieces.end(), [](const Piece& p) { return p.is_span; });
    if (first_span != c.pieces.end() && first_span->m_in == 1.0 &&
        static_cast<size_t>(first_span->index) < base.span_tensions.size())
      c.T0 = base.span_tensions[first_span->index];
    else
      solve_chain(c, in.EA, in.allow_compression);
    const double a = in.EA > 0.0 ? c.T0 / in.EA : 0.0;
    // A chain carries where its path is longer than it, or where its law runs on into compression
    // (also where it is just taut, its start tension 0).
    double path = 0.0;
    for (const Piece& p : c.pieces) path += p.len;
    const bool carries = in.EA > 0.0 && (path > c.length || in.allow_compression);
    // The root's change: g(a) = Σ len·s − (Σ len − length) = 0, so da = −(the rest of dg) / g'(a),
    // g' = Σ len·∂s/∂x·m_in; the pieces' tension levels m_in change with the ratios before them.
    double slope = 0.0;
    Rate rest = Rate::Zero(), dlnm = Rate::Zero();
    for (const Piece& p : c.pieces) {
      const Fraction f = fraction(p, a);
      const Rate dlnr = ratio_change(p);
      slope += p.len * f.sx * p.m_in;
      rest += (f.s - 1.0) * length_change(p) + p.len * (f.sx * a * p.m_in * dlnm + f.se * dlnr);
      dlnm += dlnr;
    }
    const Rate da = carries && slope > 0.0 ? Rate(-rest / slope) : Rate(Rate::Zero());
    // Each piece's tension T0·m_in and unstretched length len·(1 − s).
    dlnm.setZero();
    for (const Piece& p : c.pieces) {
      const Fraction f = fraction(p, a);
      const Rate dlnr = ratio_change(p);
      const Rate dx = p.m_in * (da + a * dlnm);
      const Rate du = (1.0 - f.s) * length_change(p) - p.len * (f.sx * dx + f.se * dlnr);
      if (p.is_span) {
        out.span_tensions[p.index] = in.EA * dx;
        out.unstretched_spans[p.index] = du;
      } else {
        out.unstretched_arcs[p.index] += du;
      }
      dlnm += dlnr;
    }
  }
}

}  // namespace velm::solver
