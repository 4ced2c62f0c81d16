// A fixture for the tests of the rigging-string model: a user's scene with host circles, the
// shackle catalogue read with that scene's resources, a stand-in for the 2D view's items, and small
// helpers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/package_support.h"
#include "velm/scene/point.h"
#include "velm/scene/scene.h"
#include "velm_rigging/nodes/shackle.h"
#include "velm_rigging/strings/hang_line_model.h"

namespace velm_rigging::testing {

// A view item whose position and mouse state the test sets.
class FakeViewItem : public ViewItem {
 public:
  explicit FakeViewItem(QPointF p = {}, bool under = false) : position(p), under_mouse(under) {}
  QPointF pos() const override { return position; }
  bool isUnderMouse() const override { return under_mouse; }
  QPointF position;
  bool under_mouse;
};

class ModelTest : public velm::testing::PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    Shackle::_read_shackle_data(scene.get());
  }

  // A host circle on a point of its own in the user's scene.
  std::shared_ptr<velm::Circle> circle(const std::string& name, const velm::Vector3& position,
                                       const velm::Vector3& axis = velm::Vector3::UnitY(),
                                       double radius = 0.5, bool roundbar = false) {
    const auto p = scene->new_point(name + "_point", {.position = position});
    auto c = scene->new_circle(name, {.parent = p, .axis = axis, .radius = radius});
    c->set_is_roundbar(roundbar);
    return c;
  }

  // A model between the upper circle "U" at 20 m and the lower one "L" 15 m below it, made at the
  // first call.
  std::shared_ptr<Model2D> simple_model() {
    if (!scene->node_exists("U")) {
      circle("U", {0, 0, 20});
      circle("L", {0, 0, 5});
    }
    return Model2D::create(scene->node("U"), scene->node("L"));
  }

  // A view item for the item, kept alive by the test as the 2D view keeps its items.
  template <class Item>
  std::shared_ptr<FakeViewItem> show(Item& item, QPointF position = {}, bool under_mouse = false) {
    auto view = std::make_shared<FakeViewItem>(position, under_mouse);
    item.visual = view;
    views_.push_back(view);
    return view;
  }

  std::shared_ptr<velm::Scene> scene = std::make_shared<velm::Scene>();

 private:
  std::vector<std::shared_ptr<FakeViewItem>> views_;
};

// A dictionary value from its entries in order.
inline velm::Value dict(velm::DictItems items) {
  return velm::Value::dict(std::move(items));
}

}  // namespace velm_rigging::testing
