// A node for the timeline's tests and benchmark: settable reals `a` and `b`, a settable list `v` of
// two reals and the read-only results y = 3·a - b + v[0] and z = a·b. It has no degrees of freedom,
// so a solve changes nothing and every recorded value is known exactly. When `write_log` is set,
// each write of a property appends "<node name>.<property>" to it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "velm/core/errors.h"
#include "velm/scene/bases.h"
#include "velm/scene/scene.h"

namespace velm::testing {

class Gauge : public NodePurePython {
 public:
  static const ClassInfo& static_class_info() {
    static const ClassInfo info =
        ClassBuilder<Gauge>("Gauge", {&NodePurePython::static_class_info()})
            .property("a", &Gauge::a, &Gauge::set_a)
            .property("b", &Gauge::b, &Gauge::set_b)
            .property("v", &Gauge::v, &Gauge::set_v)
            .property("y", &Gauge::y)
            .property("z", &Gauge::z)
            .build();
    return info;
  }
  const ClassInfo& class_info() const override { return static_class_info(); }

  static std::shared_ptr<Gauge> create(Scene& s, const std::string& name, double a = 1.0,
                                       double b = 2.0) {
    return s.construct<Gauge>(name, [&](Gauge& g) {
      g.a_ = a;
      g.b_ = b;
    });
  }

  std::vector<std::string>* write_log = nullptr;

  double a() const { return a_; }
  void set_a(double a) {
    node_setter_manageable(*this, "a", [&] { a_ = a; });
    logged("a");
  }
  double b() const { return b_; }
  // Refuses 100 and more, so that a test can make a write fail after others succeeded.
  void set_b(double b) {
    node_setter_manageable(*this, "b", [&] {
      if (!(b < 100)) throw ValueError("b should be below 100");
      b_ = b;
    });
    logged("b");
  }
  std::vector<double> v() const { return v_; }
  void set_v(const std::vector<double>& v) {
    node_setter_manageable(*this, "v", [&] {
      if (v.size() != 2) throw ValueError("v should hold two reals");
      v_ = v;
    });
    logged("v");
  }
  double y() const { return 3 * a_ - b_ + v_[0]; }
  double z() const { return a_ * b_; }

 private:
  void logged(const char* property) {
    if (write_log) write_log->push_back(name() + "." + property);
  }

  double a_ = 1.0;
  double b_ = 2.0;
  std::vector<double> v_{0.0, 0.0};
};

}  // namespace velm::testing
