// RiggingView::update_positions: the layout pass that tidies the schematic after every change.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "velm/core/settings.h"
#include "velm_rigging/gui/hang_line_gui.h"

namespace velm_rigging_gui {
namespace {

bool finite(const QPointF& p) {
  return std::isfinite(p.x()) && std::isfinite(p.y());
}

// The unit vector from `from` to `to`; (1, 0) when they are closer than `threshold`.
QPointF unit_direction(const QGraphicsItem& from, const QGraphicsItem& to, double threshold) {
  const QPointF d = to.pos() - from.pos();
  const double length = std::sqrt(d.x() * d.x() + d.y() * d.y());
  return length < threshold ? QPointF(1, 0) : d / length;
}

// The radius of a point marker's circle, or none when its ellipse is not a circle.
std::optional<double> circle_radius(const ViewPoint& p) {
  const QRectF r = p.rect();
  if (r.width() != r.height() || !p.transform().isIdentity() || p.scale() != 1) return {};
  return r.width() / 2;
}

// Qt's collision test of the two items in its default mode. Two point markers that clearly
// overlap, or clearly lie apart, are answered from their centres' distance at once (Qt's shape of
// a marker is its circle grown by half its pen width, drawn with curves that stay well within 1% of
// it); Qt's shapes decide the rest. Most tests of a push are of the first kind.
bool collide(const QGraphicsItem& a, const QGraphicsItem& b) {
  const auto* pa = qgraphicsitem_cast<const ViewPoint*>(&a);
  const auto* pb = qgraphicsitem_cast<const ViewPoint*>(&b);
  if (pa != nullptr && pb != nullptr) {
    const auto ra = circle_radius(*pa);
    const auto rb = circle_radius(*pb);
    if (ra && rb) {
      const QPointF d = pa->mapToScene(pa->rect().center()) - pb->mapToScene(pb->rect().center());
      const double distance = std::sqrt(d.x() * d.x() + d.y() * d.y());
      const double inner = *ra + *rb;
      const double outer = inner + (pa->pen().widthF() + pb->pen().widthF()) / 2;
      if (distance < 0.99 * inner) return true;
      if (distance > 1.01 * outer) return false;
    }
  }
  return a.collidesWithItem(&b);
}

// Pushes pairs of items apart for one layout pass. A push that cannot come free is given up with a
// line to the GUI log, so that a degenerate shape never hangs the GUI: at a non-finite position
// (Qt finds no collision there, and no step can free it; told once per pass) and after
// MAX_PUSH_STEPS steps (a shape that moving does not free, such as one far out where a unit step
// does not change the position).
class Pusher {
 public:
  // Steps `a` and `b` apart while they collide: `step(d)` makes one step of 1 along the unit
  // direction d from a to b, taken once. False when it gave up.
  template <class Step>
  bool push_apart(const QGraphicsItem& a, const QGraphicsItem& b, double threshold, Step step) {
    if (!finite(a.pos()) || !finite(b.pos())) return give_up_non_finite(a, b);
    if (!collide(a, b)) return true;
    return push_while(
        a, b, unit_direction(a, b, threshold), [&] { return collide(a, b); }, step);
  }

  // Steps `a` and `b` apart along the unit vector d while `clash()` holds.
  template <class Clash, class Step>
  bool push_while(const QGraphicsItem& a, const QGraphicsItem& b, const QPointF& d, Clash clash,
                  Step step) {
    for (int n = 0; clash(); ++n) {
      if (n == MAX_PUSH_STEPS) {
        velm::VELM_GUI_LOGGER().error("2D view layout: " + text_form(&a).toStdString() + " and " +
                                      text_form(&b).toStdString() + " still overlap after " +
                                      std::to_string(MAX_PUSH_STEPS) + " steps");
        return false;
      }
      step(d);
      if (!finite(a.pos()) || !finite(b.pos())) return give_up_non_finite(a, b);
    }
    return true;
  }

 private:
  bool give_up_non_finite(const QGraphicsItem& a, const QGraphicsItem& b) {
    if (!told_non_finite_)
      velm::VELM_GUI_LOGGER().error("2D view layout: " + text_form(&a).toStdString() + " or " +
                                    text_form(&b).toStdString() +
                                    " has no finite position; not pushed apart");
    told_non_finite_ = true;
    return false;
  }

  bool told_non_finite_ = false;
};

void move_by(QGraphicsItem& item, const QPointF& d) {
  item.setPos(item.pos() + d);
}

// The centre markers of the circle items, in their order.
std::vector<ViewPoint*> centre_markers(const std::vector<ViewCircle*>& circles) {
  std::vector<ViewPoint*> markers;
  markers.reserve(circles.size());
  for (auto* circle : circles)
    if (auto* marker = circle->visual()) markers.push_back(marker);
  return markers;
}

// Whether the labels of two circles overlap where the circles would place them beside their
// centres now. Labels on either side of the line x = 0 never do.
bool labels_overlap(const ViewCircle& a, const ViewCircle& b) {
  return a.label_rect_at(a.visual()->pos()).intersects(b.label_rect_at(b.visual()->pos()));
}

// Circle centres apart: passes over the circles that have a centre marker, each pushing every
// pair apart whose markers collide (both move, along the line through their centres) and then
// every pair whose labels would overlap (both move, up and down, so that the labels come to lie one
// above the other), until a pass finds none; they end when a push is given up.
void centres_apart(Pusher& pusher, const std::vector<ViewCircle*>& all_circles) {
  std::vector<ViewCircle*> circles;
  for (auto* circle : all_circles)
    if (circle->visual() != nullptr) circles.push_back(circle);
  for (int pass = 0;; ++pass) {
    if (pass == MAX_PUSH_STEPS) {
      velm::VELM_GUI_LOGGER().error("2D view layout: circle centres still overlap after " +
                                    std::to_string(MAX_PUSH_STEPS) + " passes");
      return;
    }
    bool collided = false;
    for (ViewCircle* ca : circles) {
      for (ViewCircle* cb : circles) {
        if (ca == cb) continue;
        ViewPoint* a = ca->visual();
        ViewPoint* b = cb->visual();
        const auto step = [&](const QPointF& d) {
          move_by(*a, -d);
          move_by(*b, d);
        };
        if (collide(*a, *b)) collided = true;
        if (!pusher.push_apart(*a, *b, 1e-6, step)) return;
        if (!labels_overlap(*ca, *cb)) continue;
        collided = true;
        // The one above goes up; of two at one height, the first.
        const QPointF down(0, b->y() < a->y() ? -1 : 1);
        if (!pusher.push_while(
                *a, *b, down, [&] { return labels_overlap(*ca, *cb); }, step))
          return;
      }
    }
    if (!collided) return;
  }
}

// Shackles apart, one pass: every shackle off the other shackles and the circle centres, one pass.
// A fixed item keeps its place against a free one; otherwise both move, but a centre marker never
// does.
void shackles_apart(Pusher& pusher, const std::vector<ViewShackle*>& shackles,
                    const std::vector<ViewPoint*>& markers) {
  for (ViewShackle* s : shackles) {
    auto against = [&pusher, s](QGraphicsItem& o, bool o_fixed, bool o_is_shackle) {
      if (&o == s) return;
      pusher.push_apart(*s, o, 1e-6, [&](const QPointF& d) {
        if (s->positionFixed && !o_fixed) {
          move_by(o, d);
        } else if (o_fixed && !s->positionFixed) {
          move_by(*s, -d);
        } else {
          if (o_is_shackle) move_by(o, d);
          move_by(*s, -d);
        }
      });
    };
    for (ViewShackle* o : shackles) against(*o, o->positionFixed, true);
    for (ViewPoint* m : markers) against(*m, m->positionFixed, false);
  }
}

// What the item overlaps, topmost first, as its collidingItems() gives it, less the cable lines:
// their long stroked paths are the costliest to test, and the layout passes them over anyway.
QList<QGraphicsItem*> overlapped_except_cables(const QGraphicsScene& scene,
                                               const QGraphicsItem& item) {
  QList<QGraphicsItem*> overlapped;
  // Every item whose bounding rectangle comes near; the collision test decides.
  const QRectF near = item.sceneBoundingRect().adjusted(-1, -1, 1, 1);
  for (QGraphicsItem* o : scene.items(near, Qt::IntersectsItemBoundingRect, Qt::DescendingOrder))
    if (o != &item && o->type() != ViewCable::Type && collide(item, *o)) overlapped.push_back(o);
  return overlapped;
}

// Free cable points apart: every free cable point off what it overlaps, except cable lines; only
// the point moves. What it overlaps is taken once, before it moves.
void free_points_apart(Pusher& pusher, const RiggingView& view) {
  for (ViewCable* cable : view.vcables) {
    for (const auto& point : cable->cable->points) {
      ViewPoint& p = point_item(point);
      if (p.positionFixed || view.model->is_connected(point)) continue;
      for (QGraphicsItem* o : overlapped_except_cables(*view.scene, p))
        pusher.push_apart(p, *o, 0.01, [&](const QPointF& d) { move_by(p, -d); });
    }
  }
}

}  // namespace

void RiggingView::update_positions() {
  Pusher pusher;
  centres_apart(pusher, vcircles);
  const std::vector<ViewPoint*> markers = centre_markers(vcircles);
  // Only the circles hang shackles, so after the pass a shackle is fixed exactly when one did.
  for (auto* shackle : vshackles) shackle->positionFixed = false;
  for (auto* circle : vcircles) circle->update_positions();
  // The lines show the moves below at the next pass.
  for (auto* connection : vconnections) connection->update_path();
  for (auto* cable : vcables) cable->update_positions();
  shackles_apart(pusher, vshackles, markers);
  for (auto* shackle : vshackles) shackle->update_positions();
  free_points_apart(pusher, *this);
  for (auto* cable : vcables) cable->update_path();
}

}  // namespace velm_rigging_gui
