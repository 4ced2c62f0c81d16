// The fixture of the 2D view's tests: a scene with two upper circles (U, and the round bar Bar)
// and a lower circle L, the Model2D between them and a RiggingView of it, with helpers that add
// shackles and cables, reach their items and send the scene the mouse events a graphics view would.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/package_support.h"
#include "velm/scene/point.h"
#include "velm/scene/scene.h"
#include "velm_rigging/gui/hang_line_gui.h"
#include "velm_rigging/nodes/shackle.h"

namespace velm_rigging_gui {

using velm_rigging::Cable2D;
using velm_rigging::Model2D;
using velm_rigging::Shackle2D;

inline QColor qcolor(const velm::Color& c) {
  return QColor(c[0], c[1], c[2]);
}

class RiggingViewTest : public velm::testing::PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    velm_rigging::Shackle::_read_shackle_data(scene.get());
    circle("U", {0, 0, 20}, false);
    circle("Bar", {2, 0, 20}, true);
    circle("L", {0, 0, 5}, false);
    model = Model2D::create({scene->node("U"), scene->node("Bar")}, scene->node("L"));
    view = std::make_unique<RiggingView>(model);
  }

  void circle(const std::string& name, const velm::Vector3& position, bool roundbar) {
    const auto p = scene->new_point(name + "_point", {.position = position});
    scene->new_circle(name, {.parent = p, .axis = velm::Vector3::UnitY(), .radius = 0.5})
        ->set_is_roundbar(roundbar);
  }

  std::shared_ptr<Shackle2D> add_shackle() {
    auto shackle = Shackle2D::create(model);
    model->shackles.push_back(shackle);
    return shackle;
  }
  std::shared_ptr<Cable2D> add_cable() {
    auto cable = Cable2D::create(model);
    model->cables.push_back(cable);
    return cable;
  }
  template <class T>
  static T& item(const T* p) {
    EXPECT_NE(p, nullptr);
    return *const_cast<T*>(p);
  }
  ViewPoint& at(const std::shared_ptr<velm_rigging::Point>& p) { return point_item(p); }
  ViewShackle& of(const std::shared_ptr<Shackle2D>& s) {
    return item(item_of<ViewShackle>(s->visual));
  }
  ViewCable& of(const std::shared_ptr<Cable2D>& c) { return item(item_of<ViewCable>(c->visual)); }

  // A mouse event of the scene, as a graphics view sends it.
  void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button) {
    QGraphicsSceneMouseEvent event(type);
    event.setScenePos(at);
    event.setScreenPos(at.toPoint());
    event.setButtonDownScenePos(button, at);
    event.setButton(button);
    event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : button);
    QCoreApplication::sendEvent(view->scene.get(), &event);
  }
  void click(QPointF at, Qt::MouseButton button = Qt::LeftButton) {
    mouse(QEvent::GraphicsSceneMousePress, at, button);
    mouse(QEvent::GraphicsSceneMouseRelease, at, button);
  }
  // Presses at `from` (the item must take the press there), moves the mouse through `path` and,
  // with `release`, lets go at the last position.
  void drag(QGraphicsItem& item, QPointF from, const std::vector<QPointF>& path,
            Qt::MouseButton button = Qt::LeftButton, bool release = true) {
    QPointF last = from;
    mouse(QEvent::GraphicsSceneMousePress, last, button);
    ASSERT_EQ(view->scene->mouseGrabberItem(), &item) << text_form(&item).toStdString();
    for (const QPointF& p : path) {
      mouse(QEvent::GraphicsSceneMouseMove, p, button);
      last = p;
    }
    if (release) mouse(QEvent::GraphicsSceneMouseRelease, last, button);
  }
  // Moves the circles' centres to the given places (in vcircles order: U, Bar, L).
  void place_centres(const std::vector<QPointF>& places) {
    for (size_t i = 0; i < places.size(); ++i) view->vcircles.at(i)->visual()->setPos(places[i]);
  }
  void place(const std::shared_ptr<Cable2D>& cable, const std::vector<QPointF>& places) {
    for (size_t i = 0; i < places.size(); ++i) at(cable->points.at(i)).setPos(places[i]);
  }

  // The items of the widget's scene that a picture of the widget does not show whole (their
  // bounding rectangles leave the viewport), by their text forms.
  static std::vector<std::string> items_cut_off(const QGraphicsView& widget) {
    std::vector<std::string> cut;
    const QRect viewport = widget.viewport()->rect();
    for (const QGraphicsItem* item : widget.scene()->items()) {
      const QRect drawn = widget.mapFromScene(item->sceneBoundingRect()).boundingRect();
      if (item->isVisible() && !viewport.contains(drawn))
        cut.push_back(text_form(item).toStdString());
    }
    return cut;
  }

  std::shared_ptr<velm::Scene> scene = std::make_shared<velm::Scene>();
  std::shared_ptr<Model2D> model;
  std::unique_ptr<RiggingView> view;
};

}  // namespace velm_rigging_gui
