// The items of the rigging-string model: points, shackles, circles, connections and cables (their
// entries of the model's dictionary are in hang_line_model_entries.cpp, the cables' re-laying in
// hang_line_model_topology.cpp).
#include "velm/core/errors.h"
#include "velm_rigging/nodes/shackle.h"
#include "velm_rigging/strings/hang_line_model.h"

namespace velm_rigging {

namespace {

// The suggested view positions of a new cable's three points [view units].
constexpr std::array<QPointF, 3> kNewCablePositions{QPointF(-60, -60), QPointF(0, 0),
                                                    QPointF(60, 60)};

// The new point has no parent yet; Cable2D::create gives it one once the cable exists as a shared
// object.
std::shared_ptr<Point> point_at(const QPointF& position) {
  auto p = std::make_shared<Point>();
  p->_suggested_position = position;
  return p;
}

}  // namespace

// 0 gives bowUp and 1 gives bowDown; any other value, such as 2 or a text, throws a ValueError
// that shows the value.
ShackleOrientation shackle_orientation_from_value(const velm::Value& value) {
  // By value as numbers compare, so a stored 1.0 reads as a stored 1 does.
  if (value == velm::Value(0)) return ShackleOrientation::bowUp;
  if (value == velm::Value(1)) return ShackleOrientation::bowDown;
  throw velm::ValueError(velm::repr(value) + " is not a valid ShackleOrientation");
}

// ---------------------------------------------------------------------------------------------------
// PointParent and Point

namespace {
// Gives null both when the variant holds another owner type and when the owner of type T has
// already been destroyed.
template <class T, class Variant>
std::shared_ptr<T> owner_as(const Variant& owner) {
  const auto* weak = std::get_if<std::weak_ptr<T>>(&owner);
  return weak ? weak->lock() : nullptr;
}
}  // namespace

std::shared_ptr<Circle2D> PointParent::circle() const {
  return owner_as<Circle2D>(owner_);
}
std::shared_ptr<Shackle2D> PointParent::shackle() const {
  return owner_as<Shackle2D>(owner_);
}
std::shared_ptr<Cable2D> PointParent::cable() const {
  return owner_as<Cable2D>(owner_);
}
// A point counts as parentless when its owner was never set (monostate) or when that owner has
// since been destroyed.
bool PointParent::is_none() const {
  return std::visit(
      [](const auto& owner) {
        if constexpr (std::is_same_v<std::decay_t<decltype(owner)>, std::monostate>)
          return true;
        else
          return owner.expired();
      },
      owner_);
}

// The diameter comes from whatever owns the point: a circle gives its own, and a shackle gives the
// bow or the pin diameter depending on which end this point is. A cable's point throws, and a
// point with no live parent gives nullopt.
std::optional<double> Point::get_diameter() const {
  if (const auto circle = parent.circle()) return circle->get_diameter();
  if (const auto shackle = parent.shackle())
    return shackle->is_bow(*this) ? shackle->get_bow_diameter() : shackle->get_pin_diameter();
  if (const auto cable = parent.cable())
    throw velm::ValueError("Unknown parent type, cannot determine diameter from parent " +
                           cable->str());
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------
// Shackle2D

Shackle2D::Shackle2D() : top(std::make_shared<Point>()), bottom(std::make_shared<Point>()) {}

// The points' parents are weak pointers to the shackle, so the shackle must already be shared when
// they are set, and the points do not keep it alive.
std::shared_ptr<Shackle2D> Shackle2D::create(const std::shared_ptr<Model2D>& model) {
  auto shackle = std::make_shared<Shackle2D>();
  shackle->model = model;
  shackle->top->parent = PointParent(std::weak_ptr<Shackle2D>(shackle));
  shackle->bottom->parent = PointParent(std::weak_ptr<Shackle2D>(shackle));
  return shackle;
}

ShackleKindProperties Shackle2D::get_shackle_properties() const {
  // The catalogue is keyed by text: a number stored as kind names no kind.
  if (!kind.is_str())
    throw velm::TypeError("The kind of a shackle must be a text, got " + kind.type_name() + " " +
                          velm::repr(kind));
  return Shackle::shackle_kind_properties(kind.as_str());
}

// The catalogue value is divided by 1000, so 120 becomes 0.12. The two diameters below use the
// same scale.
double Shackle2D::inside_length() const {
  return get_shackle_properties().inside_length / 1000.0;
}

double Shackle2D::get_bow_diameter() const {
  return get_shackle_properties().bow_diameter / 1000.0;
}

double Shackle2D::get_pin_diameter() const {
  return get_shackle_properties().pin_diameter / 1000.0;
}

// The point is matched by address. Under bowUp the top is the bow; under bowDown every point that
// is not the top, including one from another shackle, counts as the bow.
bool Shackle2D::is_bow(const Point& point) const {
  const bool at_top = &point == top.get();
  return orientation == ShackleOrientation::bowUp ? at_top : !at_top;
}

// A shackle whose model is gone is invalid, and so is one with either end unconnected.
bool Shackle2D::is_valid() const {
  const auto m = model.lock();
  return m && m->is_connected(top) && m->is_connected(bottom);
}

// The copy gets fresh, unconnected points. Only orientation, kind, remarks and ID carry over, and
// a dead model gives the copy a null model.
std::shared_ptr<Shackle2D> Shackle2D::duplicate() const {
  auto copy = create(model.lock());
  copy->orientation = orientation;
  copy->kind = kind;
  copy->poslist_remarks = poslist_remarks;
  copy->poslist_ID = poslist_ID;
  return copy;
}

// ---------------------------------------------------------------------------------------------------
// Circle2D and Connection2D

Circle2D::Circle2D(std::shared_ptr<velm::Circle> circle_node)
    : node(std::move(circle_node)), point(std::make_shared<Point>()) {
  // A null node is rejected because is_roundbar and get_diameter dereference it unchecked.
  velm::check(node != nullptr, "A model circle needs a Circle node");
}

std::shared_ptr<Circle2D> Circle2D::create(std::shared_ptr<velm::Circle> node) {
  auto circle = std::make_shared<Circle2D>(std::move(node));
  circle->point->parent = PointParent(std::weak_ptr<Circle2D>(circle));
  return circle;
}

bool Circle2D::is_roundbar() const {
  return node->is_roundbar();
}

// Twice the node's radius, so a radius of 0.05 gives 0.1.
double Circle2D::get_diameter() const {
  return 2.0 * node->radius();
}

Connection2D::Connection2D(std::shared_ptr<Point> a, std::shared_ptr<Point> b)
    : points{std::move(a), std::move(b)} {}

// ---------------------------------------------------------------------------------------------------
// Cable2D

Cable2D::Cable2D() {
  // A new cable always has three points at the default view positions. Create may swap some of
  // them for given points.
  for (const QPointF& position : kNewCablePositions) points.push_back(point_at(position));
}

std::shared_ptr<Cable2D> Cable2D::create(const std::shared_ptr<Model2D>& model,
                                         std::shared_ptr<Point> a, std::shared_ptr<Point> b,
                                         std::shared_ptr<Point> c) {
  auto cable = std::make_shared<Cable2D>();
  cable->model = model;
  // Points that are given keep their position; the others are the default ones.
  const std::array<std::shared_ptr<Point>*, 3> given{&a, &b, &c};
  for (size_t i = 0; i < given.size(); ++i)
    if (*given[i]) cable->points[i] = std::move(*given[i]);
  // Every point is re-parented to this cable, the given ones too, so a given point's earlier
  // parent link is replaced.
  for (const auto& p : cable->points) p->parent = PointParent(std::weak_ptr<Cable2D>(cable));
  return cable;
}

std::string Cable2D::str() const {
  // The item must already be set, since its poslist_ID is read without a check.
  return "Cable2D (" + item->poslist_ID + ")";
}

std::shared_ptr<Cable2D> Cable2D::duplicate() const {
  auto copy = create(model.lock());
  // The copy takes this cable's data but keeps the label its own item already had.
  copy->set_from_data(*item);
  return copy;
}

void Cable2D::set_from_data(const RopeLoopUserProperties& data) {
  // The record stays the same object (a rope loop built from the cable may hold it).
  const std::string label = item->label;
  *item = data;
  item->label = label;
}

// The points connected to each cable point are appended in the cable's point order, and duplicates
// are kept. With the model gone the list is empty.
std::vector<std::shared_ptr<Point>> Cable2D::connected_to_points() const {
  std::vector<std::shared_ptr<Point>> out;
  const auto m = model.lock();
  if (!m) return out;
  for (const auto& p : points) {
    const auto to = m->points_connected_to(p);
    out.insert(out.end(), to.begin(), to.end());
  }
  return out;
}

// Two connections in total are enough, even when both come from the same cable point.
bool Cable2D::is_valid() const {
  return connected_to_points().size() >= 2;
}

std::pair<std::optional<double>, std::optional<double>> Cable2D::get_endpoints_diameters() const {
  const auto to = connected_to_points();
  // With fewer than two connected points the result is two zeros, not two nullopts. Otherwise the
  // first and last connected points give the ends.
  if (to.size() < 2) return {0.0, 0.0};
  return {to.front()->get_diameter(), to.back()->get_diameter()};
}

// Fails through check when the model is gone; otherwise the connection is made first and
// _update_points runs after it.
void Cable2D::connect_point(const std::shared_ptr<Point>& point,
                            const std::shared_ptr<Point>& to_point) {
  const auto m = model.lock();
  velm::check(m != nullptr, str() + " belongs to no model");
  m->connect(point, to_point);
  _update_points();
}

}  // namespace velm_rigging
