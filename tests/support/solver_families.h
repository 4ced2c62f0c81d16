// Generated rigs for the static solver's tests and benchmarks, as model scripts: families that grow
// in size (bodies, slings, padeyes with shackles on contacts) and the load cases varied on them.
#pragma once

#include <cmath>
#include <string>

#include "velm/core/text.h"
#include "velm/scene/vectors.h"

namespace velm::testing::solver_families {

inline std::string num(double v) {
  return velm::repr_real(v);
}

// N bodies of 10 t, each hanging on four slings from the one above, the first from four fixed
// points: 6N unknowns.
inline std::string chain(int bodies) {
  const double xs[] = {2, 2, -2, -2}, ys[] = {1.5, -1.5, -1.5, 1.5};
  std::string t;
  for (int i = 0; i < 4; ++i)
    t += "s.new_point('Top" + std::to_string(i) + "', position=(" + num(xs[i]) + ", " + num(ys[i]) +
         ", -0.5))\n";
  for (int k = 1; k <= bodies; ++k) {
    const std::string b = "Body" + std::to_string(k);
    t += "s.new_rigidbody('" + b + "', mass=10, cog=(0.1, 0.05, 0), position=(0, 0, " +
         num(-6.0 * k) + "), fixed=False)\n";
    for (int i = 0; i < 4; ++i) {
      const std::string xy = num(xs[i]) + ", " + num(ys[i]);
      const std::string top = b + "/top" + std::to_string(i),
                        bottom = b + "/bottom" + std::to_string(i);
      t += "s.new_point('" + top + "', parent='" + b + "', position=(" + xy + ", 0.5))\n";
      t += "s.new_point('" + bottom + "', parent='" + b + "', position=(" + xy + ", -0.5))\n";
      const std::string above =
          k == 1 ? "Top" + std::to_string(i)
                 : "Body" + std::to_string(k - 1) + "/bottom" + std::to_string(i);
      t += "s.new_cable('" + b + "/sling" + std::to_string(i) + "', endA='" + above + "', endB='" +
           top + "', length=4.99, EA=100000)\n";
    }
  }
  return t;
}

// A 40 t body under one hook on n slings from points spread round its top.
inline std::string legs(int n) {
  std::string t =
      "s.new_point('Hook', position=(0, 0, 30))\n"
      "s.new_rigidbody('Body', mass=40, cog=(0.6, 0.3, 1.2), position=(0, 0, 22), fixed=False)\n";
  for (int i = 0; i < n; ++i) {
    const double a = 2 * 3.141592653589793 * (i + 0.125) / n;
    const double x = 5 * std::cos(a), y = 5 * std::sin(a);
    const std::string p = "'Body/p" + std::to_string(i) + "'";
    t += "s.new_point(" + p + ", parent='Body', position=(" + num(x) + ", " + num(y) + ", 3))\n";
    t += "s.new_cable('Leg" + std::to_string(i) + "', endA='Hook', endB=" + p +
         ", length=" + num(std::sqrt(25.0 + 25.0) - 0.07) + ", EA=150000)\n";
  }
  return t;
}

// n independent four-leg lifts side by side, `spacing` apart along x: each a 10 t body on four
// slings from a hook of its own. Nothing holds a body's turn about its hook's vertical (its balance
// is indifferent there): 6n unknowns in n independent blocks.
inline std::string independent_lifts(int n, double spacing = 10.0) {
  const double xs[] = {2, 2, -2, -2}, ys[] = {1.5, -1.5, -1.5, 1.5};
  std::string t;
  for (int k = 0; k < n; ++k) {
    const std::string id = std::to_string(k), x = num(spacing * k);
    const std::string hook = "Hook" + id, body = "Lift" + id;
    t += "s.new_point('" + hook + "', position=(" + x + ", 0, 20))\n";
    t += "s.new_rigidbody('" + body + "', mass=10, cog=(0.1, 0.05, 0), position=(" + x +
         ", 0, 12), fixed=False)\n";
    for (int i = 0; i < 4; ++i) {
      const std::string p = body + "/p" + std::to_string(i);
      t += "s.new_point('" + p + "', parent='" + body + "', position=(" + num(xs[i]) + ", " +
           num(ys[i]) + ", 1))\n";
      t += "s.new_cable('" + body + "/leg" + std::to_string(i) + "', endA='" + hook + "', endB='" +
           p + "', length=" + num(std::sqrt(4.0 + 2.25 + 49.0) - 0.05) + ", EA=100000)\n";
    }
  }
  return t;
}

// n independent beams side by side, 10 m apart: each a 5 t beam on two slings from two fixed
// points 6 m apart (6n unknowns in n blocks).
inline std::string independent_beams(int n) {
  std::string t;
  for (int k = 0; k < n; ++k) {
    const std::string id = std::to_string(k), beam = "Beam" + id;
    t += "s.new_rigidbody('" + beam + "', mass=5, cog=(0.2, 0, 0), position=(" + num(10.0 * k) +
         ", 0, 14), fixed=False)\n";
    for (int side : {-1, 1}) {
      const std::string end = beam + (side < 0 ? "/left" : "/right");
      const std::string top = "Top" + id + (side < 0 ? "L" : "R");
      t += "s.new_point('" + top + "', position=(" + num(10.0 * k + 3.0 * side) + ", 0, 20))\n";
      t += "s.new_point('" + end + "', parent='" + beam + "', position=(" + num(3.0 * side) +
           ", 0, 0.5))\n";
      t += "s.new_cable('" + end + "/sling', endA='" + top + "', endB='" + end +
           "', length=5.45, EA=100000)\n";
    }
  }
  return t;
}

struct Rows {
  int padeyes = 8;              // a multiple of 4 (of 2 when spread along x)
  double inner_x = 4.0;         // the inner columns' x [m]; the outer ones stand at ±8
  bool spread_along_x = false;  // the padeyes spread evenly along x from −8 to 8, at y = ±3
  double cog_dx = 0.0, cog_dy = 0.0;  // the centre of gravity moved from (0.5, 0.2, 1) [m]
};

// A 100 t body under two hooks 12 m apart, its padeyes each with a shackle on a geometric contact
// (the pin in the padeye's hole, standing bow up) and a sling from its bow to the hook on its side.
inline std::string rows(const Rows& r) {
  std::string t =
      "s.new_point('Hook1', position=(-6, 0, 30))\n"
      "s.new_point('Hook2', position=(6, 0, 30))\n"
      "s.new_rigidbody('Body', mass=100, cog=(" +
      num(0.5 + r.cog_dx) + ", " + num(0.2 + r.cog_dy) +
      ", 1), position=(0, 0, 20), fixed=False)\n";
  int k = 0;
  auto padeye = [&](double x, double y) {
    const std::string n = std::to_string(k++);
    const std::string pad = "Body/pad" + n, sh = "Shackle" + n;
    t +=
        "s.new_point('" + pad + "', parent='Body', position=(" + num(x) + ", " + num(y) + ", 2))\n";
    t += "s.new_circle('" + pad + "/hole', parent='" + pad + "', axis=(0, 1, 0), radius=0.06)\n";
    t += "s.new_rigidbody('" + sh + "', mass=0.2, cog=(0, 0, 0.15), fixed=False)\n";
    t += "s.new_point('" + sh + "/pin_point', parent='" + sh + "')\n";
    t += "s.new_circle('" + sh + "/pin', parent='" + sh +
         "/pin_point', axis=(0, 1, 0), radius=0.045)\n";
    t += "s.new_point('" + sh + "/bow_point', parent='" + sh + "', position=(0, 0, 0.5))\n";
    t += "s.new_circle('" + sh + "/bow', parent='" + sh +
         "/bow_point', axis=(0, 1, 0), radius=0.05)\n";
    t += "s.new_geometriccontact('GC" + n + "', parent='" + pad + "/hole', child='" + sh +
         "/pin', inside=True, rotation_on_parent=-90, child_rotation=90)\n";
    // The sling, a little shorter than the way from the hook to the bow.
    const double hx = x < 0 ? -6.0 : 6.0;
    const double L = std::sqrt((x - hx) * (x - hx) + y * y + 7.485 * 7.485) - 0.05;
    t += "s.new_cable('Sling" + n + "', endA='" + (x < 0 ? "Hook1" : "Hook2") + "', endB='" + sh +
         "/bow', length=" + num(L) + ", EA=100000)\n";
  };
  if (r.spread_along_x) {
    const int columns = r.padeyes / 2;
    for (int i = 0; i < columns; ++i)
      for (double y : {-3.0, 3.0}) padeye(-8.0 + 16.0 * i / (columns - 1), y);
  } else {
    const int per_column = r.padeyes / 4;
    for (double x : {-8.0, -r.inner_x, r.inner_x, 8.0})
      for (int i = 0; i < per_column; ++i)
        padeye(x, per_column == 1 ? 0.0 : -3.0 + 6.0 * i / (per_column - 1));
  }
  return t;
}

// Load case k of a series on the rows rig: its mass and centre of gravity varied round 100 t and
// (0.5, 0.2, 1), by up to ±10 t and ±0.3 m.
struct LoadCase {
  double mass;
  Vector3 cog;
};
inline LoadCase load_case(int k) {
  return {100.0 + 10.0 * std::sin(0.37 * k),
          Vector3(0.5 + 0.3 * std::sin(0.91 * k), 0.2 + 0.3 * std::cos(1.13 * k), 1.0)};
}

}  // namespace velm::testing::solver_families
