// The graph of the rigging-string model: the point inventory, the queries on the connections, the
// two edits connect and disconnect, and the cables' re-laying of their points that follows them.
//
// `connections` is the only record of the graph. A string has a handful of items, so every query is
// a linear scan and no index is kept that an edit could leave stale.
#include "velm/core/channels.h"
#include "velm/core/errors.h"
#include "velm_rigging/strings/hang_line_model.h"

namespace velm_rigging {

namespace {

// Whether the connection holds the point (never null: a connection without points yet holds none).
bool holds(const Connection2D& c, const Point* p) {
  return c.points[0].get() == p || c.points[1].get() == p;
}

}  // namespace

std::vector<std::shared_ptr<Point>> Model2D::points() const {
  std::vector<std::shared_ptr<Point>> out;
  for (const auto& c : upper_circles) out.push_back(c->point);
  for (const auto& c : lower_circles) out.push_back(c->point);
  for (const auto& s : shackles) out.push_back(s->top);
  for (const auto& s : shackles) out.push_back(s->bottom);
  for (const auto& cable : cables)
    out.insert(out.end(), cable->points.begin(), cable->points.end());
  return out;
}

std::shared_ptr<Connection2D> Model2D::connection_between(
    const std::shared_ptr<Point>& point1, const std::shared_ptr<Point>& point2) const {
  if (!point1 || !point2) return nullptr;
  for (const auto& c : connections)
    if (holds(*c, point1.get()) && holds(*c, point2.get())) return c;
  return nullptr;
}

bool Model2D::are_connected(const std::shared_ptr<Point>& point1,
                            const std::shared_ptr<Point>& point2) const {
  return connection_between(point1, point2) != nullptr;
}

std::vector<std::shared_ptr<Connection2D>> Model2D::connections_with_point(
    const std::shared_ptr<Point>& point) const {
  std::vector<std::shared_ptr<Connection2D>> out;
  if (!point) return out;
  for (const auto& c : connections)
    if (holds(*c, point.get())) out.push_back(c);
  return out;
}

bool Model2D::is_connected(const std::shared_ptr<Point>& point) const {
  if (!point) return false;
  for (const auto& c : connections)
    if (holds(*c, point.get())) return true;
  return false;
}

std::vector<std::shared_ptr<Point>> Model2D::points_connected_to(
    const std::shared_ptr<Point>& point) const {
  std::vector<std::shared_ptr<Point>> out;
  if (!point) return out;
  // Two separate tests: a connection of the point to itself lists the point twice.
  for (const auto& c : connections) {
    if (c->points[0] == point) out.push_back(c->points[1]);
    if (c->points[1] == point) out.push_back(c->points[0]);
  }
  return out;
}

namespace {
std::shared_ptr<Cable2D> cable_of(const std::shared_ptr<Point>& p) {
  return p ? p->parent.cable() : nullptr;
}
}  // namespace

bool Model2D::is_cable_to_something_connection(const Connection2D& connection) const {
  return cable_of(connection.points[0]) || cable_of(connection.points[1]);
}

std::shared_ptr<Cable2D> Model2D::get_cable_from_connection(const Connection2D& connection) const {
  if (auto cable = cable_of(connection.points[0])) return cable;
  if (auto cable = cable_of(connection.points[1])) return cable;
  throw velm::ValueError("No cable in connection");
}

void Model2D::connect(const std::shared_ptr<Point>& point1, const std::shared_ptr<Point>& point2) {
  if (are_connected(point1, point2)) throw velm::ValueError("Already connected");
  connections.push_back(std::make_shared<Connection2D>(point1, point2));
  // The same cable is re-laid twice when both points lie on it.
  if (const auto cable = cable_of(point1)) cable->_update_points();
  if (const auto cable = cable_of(point2)) cable->_update_points();
}

void Model2D::disconnect(const std::shared_ptr<Point>& point) {
  if (!is_connected(point)) throw velm::ValueError("No such connection - can not disconnect");
  for (const auto& c : connections_with_point(point)) {
    std::erase(connections, c);
    velm::detail("Disconnected!");
    for (const auto& p : c->points)
      if (const auto cable = cable_of(p)) cable->_update_points();
  }
}

// ---------------------------------------------------------------------------------------------------
// Re-laying a cable's points

namespace {
std::shared_ptr<ViewItem> live_view_item(const Point& p) {
  return p.visual.lock();
}
}  // namespace

void Cable2D::_update_points() {
  const auto m = model.lock();
  const auto connected = [&m](const std::shared_ptr<Point>& p) { return m && m->is_connected(p); };

  // Both passes visit the pairs from the end of the chain to its start, so that inserting or
  // removing at i + 1 or i leaves the pairs still to be visited where they were.
  // 1. A free point between every two connected neighbours, in the middle of their view items.
  for (ptrdiff_t i = static_cast<ptrdiff_t>(points.size()) - 2; i >= 0; --i) {
    const size_t k = static_cast<size_t>(i);
    if (!connected(points[k]) || !connected(points[k + 1])) continue;
    auto free_point = std::make_shared<Point>();
    free_point->parent = PointParent(weak_from_this());
    const auto a = live_view_item(*points[k]);
    const auto b = live_view_item(*points[k + 1]);
    if (a && b) free_point->_suggested_position = (a->pos() + b->pos()) / 2.0;
    points.insert(points.begin() + i + 1, std::move(free_point));
  }
  // 2. Of two neighbouring free points one goes while the cable has more than three points: the
  // second, unless the view has it under the mouse (the user is dragging it), then the first.
  for (ptrdiff_t i = static_cast<ptrdiff_t>(points.size()) - 2; i >= 0; --i) {
    const size_t k = static_cast<size_t>(i);
    if (points.size() <= 3 || connected(points[k]) || connected(points[k + 1])) continue;
    const auto second = live_view_item(*points[k + 1]);
    const bool second_under_mouse = second && second->isUnderMouse();
    points.erase(points.begin() + i + (second_under_mouse ? 0 : 1));
  }
}

}  // namespace velm_rigging
