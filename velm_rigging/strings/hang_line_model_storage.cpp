// Whole items of the rigging-string model and its one stored form: duplicating and deleting items,
// removing connections that lead nowhere and loose geometry, the model's dictionary and YAML text,
// and the default model of a new rigging string.
//
// A rigging string keeps its model only as this text in the model script, and the edit window's
// Cancel loads a dictionary taken when it opened: loading is all or nothing, so that a bad text
// never leaves an emptied model behind, which the next rebuild would carry into the user's scene.
#include <algorithm>
#include <exception>
#include <map>
#include <string>

#include "velm/core/channels.h"
#include "velm/core/checks.h"
#include "velm/core/errors.h"
#include "velm/core/settings.h"
#include "velm/core/yaml.h"
#include "velm_rigging/strings/hang_line_model.h"

namespace velm_rigging {

namespace {

using velm::Value;

// The shackle or cable a handle names; AssertionError naming the class of anything else.
std::variant<std::shared_ptr<Shackle2D>, std::shared_ptr<Cable2D>> shackle_or_cable(
    const ModelItem& item) {
  if (const auto* s = std::get_if<std::shared_ptr<Shackle2D>>(&item); s && *s) return *s;
  if (const auto* c = std::get_if<std::shared_ptr<Cable2D>>(&item); c && *c) return *c;
  const char* names[] = {"Point", "Circle2D", "Shackle2D", "Cable2D", "Connection2D"};
  const bool is_null = std::visit([](const auto& p) { return p == nullptr; }, item);
  throw velm::AssertionError(std::string("Item must be a Shackle or a Cable, not a ") +
                             (is_null ? "NoneType" : names[item.index()]));
}

template <class T>
bool holds_item(const std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The checks of duplicate_item and delete_item: the item's kind, then that the model holds it.
std::variant<std::shared_ptr<Shackle2D>, std::shared_ptr<Cable2D>> checked_item(
    const Model2D& model, const ModelItem& item) {
  auto checked = shackle_or_cable(item);
  if (const auto* s = std::get_if<std::shared_ptr<Shackle2D>>(&checked)) {
    velm::check(holds_item(model.shackles, *s),
                "Item Shackle2D (" + velm::str((*s)->poslist_ID) + ") not in model");
  } else {
    const auto& cable = std::get<std::shared_ptr<Cable2D>>(checked);
    velm::check(holds_item(model.cables, cable), "Item " + cable->str() + " not in model");
  }
  return checked;
}

// The value under a key of the document, none when it is missing.
Value entry_or_none(const velm::Dict& d, const std::string& key) {
  const Value* v = d.find(Value(key));
  return v ? *v : Value();
}

// A point of a sling or grommet is connected once: a second connection would route the rope over
// its connection twice (or over two from one point), which the rope loop the model builds can not
// take. ValueError naming the cable, the point and both references otherwise.
void check_connected_once(const std::shared_ptr<Point>& point, const std::string& reference,
                          const std::vector<std::shared_ptr<Cable2D>>& cables,
                          std::map<const Point*, std::string>& connected) {
  const auto cable = point ? point->parent.cable() : nullptr;
  if (!cable) return;
  const auto [first, inserted] = connected.emplace(point.get(), reference);
  if (inserted) return;
  const auto index = [](const auto& list, const auto* item) {
    return std::to_string(
        std::find_if(list.begin(), list.end(), [item](const auto& p) { return p.get() == item; }) -
        list.begin());
  };
  throw velm::ValueError(internal::in_model(reference) + " repeats point " +
                         index(cable->points, point.get()) + " of cable " +
                         index(cables, cable.get()) + ", which " + first->second +
                         " connects already: a point of a sling or grommet is connected once");
}

// "<Kind>: <message>" of the failure being handled.
std::string failure_text() {
  try {
    throw;
  } catch (const velm::Error& e) {
    return e.kind() + ": " + e.message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

template <class C>
std::pair<std::shared_ptr<C>, std::shared_ptr<C>> first_circles_that_are_no_roundbars(
    const std::vector<std::shared_ptr<C>>& upper_circles,
    const std::vector<std::shared_ptr<C>>& lower_circles) {
  // Both sides in full first: is_roundbar is read once for every circle.
  const auto usable = [](const std::vector<std::shared_ptr<C>>& circles) {
    std::vector<std::shared_ptr<C>> out;
    for (const auto& c : circles)
      if (!c->is_roundbar()) out.push_back(c);
    return out;
  };
  const auto upper = usable(upper_circles);
  const auto lower = usable(lower_circles);
  if (upper.empty() || lower.empty())
    throw velm::ValueError(
        "The default grommet can only be created between circles that are not roundbars. Either "
        "the upper or the lower connection is missing a non-roundbar circle.");
  return {upper.front(), lower.front()};
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Whole items and loose geometry

bool Model2D::has_loose_geometry() const {
  for (const auto& s : shackles)
    if (!s->is_valid()) return true;
  for (const auto& c : cables)
    if (!c->is_valid()) return true;
  return false;
}

ModelItem Model2D::duplicate_item(const ModelItem& item) {
  const auto checked = checked_item(*this, item);
  if (const auto* s = std::get_if<std::shared_ptr<Shackle2D>>(&checked)) {
    auto copy = (*s)->duplicate();
    shackles.push_back(copy);
    return copy;
  }
  auto copy = std::get<std::shared_ptr<Cable2D>>(checked)->duplicate();
  cables.push_back(copy);
  return copy;
}

void Model2D::delete_item(const ModelItem& item) {
  const auto checked = checked_item(*this, item);
  if (const auto* s = std::get_if<std::shared_ptr<Shackle2D>>(&checked))
    std::erase(shackles, *s);
  else
    std::erase(cables, std::get<std::shared_ptr<Cable2D>>(checked));
  sanitize_connections();
}

bool Model2D::sanitize_connections() {
  // Only connections go, so one inventory of the points serves the whole pass.
  const auto all = points();
  const auto in_model = [&all](const std::shared_ptr<Point>& p) {
    return p && std::find(all.begin(), all.end(), p) != all.end();
  };
  const size_t before = connections.size();
  std::erase_if(connections, [&in_model](const std::shared_ptr<Connection2D>& c) {
    return !in_model(c->points[0]) || !in_model(c->points[1]);
  });
  return connections.size() != before;
}

void Model2D::delete_connections_to(const std::shared_ptr<Point>& point) {
  for (const auto& c : connections_with_point(point)) std::erase(connections, c);
}

void Model2D::delete_loose_geometry() {
  // Validity is asked at each item's turn, so a removal makes later items of the pass loose too.
  for (const auto& s : std::vector(shackles)) {
    if (s->is_valid()) continue;
    delete_connections_to(s->top);
    delete_connections_to(s->bottom);
    std::erase(shackles, s);
  }
  for (const auto& c : std::vector(cables)) {
    if (c->is_valid()) continue;
    for (const auto& p : c->points) delete_connections_to(p);
    std::erase(cables, c);
  }
}

// ---------------------------------------------------------------------------------------------------
// The dictionary and its YAML text

Value Model2D::to_dict() const {
  velm::ValueList shackle_entries, cable_entries, connection_entries;
  for (const auto& s : shackles) shackle_entries.push_back(s->to_dict());
  for (const auto& c : cables) cable_entries.push_back(c->to_dict());
  for (const auto& c : connections) connection_entries.push_back(c->to_dict(*this));
  return Value::dict({{"linear_L0", velm::to_value(_linear_L0)},
                      {"linear_k", velm::to_value(_linear_k)},
                      {"linear_weight", velm::to_value(_linear_weight)},
                      {"linear_info", _linearization_info},
                      {"shackles", Value::list(std::move(shackle_entries))},
                      {"cables", Value::list(std::move(cable_entries))},
                      {"connections", Value::list(std::move(connection_entries))}});
}

void Model2D::from_dict(const Value& d) {
  if (!d.is_dict())
    throw velm::TypeError("A rigging-string model must be a mapping, not " + d.type_name());
  const velm::Dict& doc = d.as_dict();
  const auto self = shared_from_this();

  // Everything is read apart from the model, which changes only in _replace_content.
  Content content;
  content.linear_L0 =
      velm::from_value<std::optional<velm::Num>>(entry_or_none(doc, "linear_L0"), "linear_L0");
  content.linear_k =
      velm::from_value<std::optional<velm::Num>>(entry_or_none(doc, "linear_k"), "linear_k");
  content.linear_weight = velm::from_value<std::optional<velm::Num>>(
      entry_or_none(doc, "linear_weight"), "linear_weight");
  // The weight of the string hangs from the equivalent cable: it pulls down or not at all.
  if (content.linear_weight)
    velm::assert1f_positive_or_zero(*content.linear_weight,
                                    "linear_weight of the rigging-string model");
  if (const Value* info = doc.find(Value("linear_info")))
    content.linearization_info = velm::from_value<std::string>(*info, "linear_info");

  // Each entry is named by its place in the document in every message about it.
  const auto entries = [&doc](const char* key) -> const velm::ValueList& {
    const std::string top = internal::in_model("");
    return internal::list_of(internal::require(doc, key, top), internal::in_model(key));
  };
  const auto path = [](const char* key, size_t i) {
    return std::string(key) + "[" + std::to_string(i) + "]";
  };
  const velm::ValueList& shackle_entries = entries("shackles");
  for (size_t i = 0; i < shackle_entries.size(); ++i) {
    auto shackle = Shackle2D::create(self);
    shackle->from_dict(shackle_entries[i], path("shackles", i));
    content.shackles.push_back(std::move(shackle));
  }
  // A cable's colour in the edit window is its position.
  const velm::ValueList& cable_entries = entries("cables");
  for (size_t i = 0; i < cable_entries.size(); ++i) {
    auto cable = Cable2D::create(self);
    cable->from_dict(cable_entries[i], path("cables", i));
    cable->i_color = static_cast<int64_t>(i);
    content.cables.push_back(std::move(cable));
  }
  // Positions in connection entries count in the new lists.
  const velm::ValueList& connection_entries = entries("connections");
  // The reference that first connected each point of a sling or grommet.
  std::map<const Point*, std::string> cable_points;
  for (size_t i = 0; i < connection_entries.size(); ++i) {
    auto connection = std::make_shared<Connection2D>();
    connection->from_dict(*this, connection_entries[i], content.shackles, content.cables,
                          path("connections", i));
    for (size_t k = 0; k < 2; ++k) {
      const std::string reference = path("connections", i) + (k == 0 ? "['from']" : "['to']");
      check_connected_once(connection->points[k], reference, content.cables, cable_points);
    }
    content.connections.push_back(std::move(connection));
  }
  _replace_content(std::move(content));
}

void Model2D::_replace_content(Content content) {
  std::swap(shackles, content.shackles);
  std::swap(cables, content.cables);
  std::swap(connections, content.connections);
  if (sanitize_connections()) {
    // Back to the lists as they were, the very same objects.
    std::swap(shackles, content.shackles);
    std::swap(cables, content.cables);
    std::swap(connections, content.connections);
    throw velm::AssertionError("Some connections were removed during loading");
  }
  _linear_L0 = content.linear_L0;
  _linear_k = content.linear_k;
  _linear_weight = content.linear_weight;
  _linearization_info = std::move(content.linearization_info);
}

std::optional<std::string> Model2D::to_yml() const {
  try {
    return velm::yaml_safe_dump(to_dict());
  } catch (...) {
    // The model script is written without the model rather than not at all; what went wrong goes
    // to the debug log, with the dictionary where it can be built.
    velm::log(velm::LogLevel::Debug, "VELM",
              "The rigging-string model could not be written as YAML: " + failure_text());
    try {
      velm::debug_yml_dump(to_dict());
    } catch (...) {
    }
    return std::nullopt;
  }
}

void Model2D::from_yml(std::string_view yml_string) {
  from_dict(velm::yaml_safe_load(yml_string));
}

// ---------------------------------------------------------------------------------------------------
// The default model

std::pair<std::shared_ptr<Circle2D>, std::shared_ptr<Circle2D>>
Model2D::get_upper_and_lower_circles_for_default_model(
    const std::vector<std::shared_ptr<Circle2D>>& upper_circles,
    const std::vector<std::shared_ptr<Circle2D>>& lower_circles) {
  return first_circles_that_are_no_roundbars(upper_circles, lower_circles);
}

std::pair<std::shared_ptr<velm::Circle>, std::shared_ptr<velm::Circle>>
Model2D::get_upper_and_lower_circles_for_default_model(
    const std::vector<std::shared_ptr<velm::Circle>>& upper_circles,
    const std::vector<std::shared_ptr<velm::Circle>>& lower_circles) {
  return first_circles_that_are_no_roundbars(upper_circles, lower_circles);
}

void Model2D::set_default_model() {
  shackles.clear();
  connections.clear();
  cables.clear();
  const auto grommet = Cable2D::create(shared_from_this());
  cables.push_back(grommet);
  const auto [upper, lower] =
      get_upper_and_lower_circles_for_default_model(upper_circles, lower_circles);
  connect(grommet->points[0], upper->point);
  // The first connection left three points; point 1 is still the middle one, which hangs on the
  // lower circle and gets a new free point before it.
  connect(grommet->points[1], lower->point);
}

}  // namespace velm_rigging
