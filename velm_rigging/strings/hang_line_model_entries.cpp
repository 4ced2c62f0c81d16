// The entries of the model's dictionary that the items write and read: shackle, connection and
// cable entries. A rigging string saves its model as YAML text of this dictionary, so older files
// come in earlier forms, which the readers repair field by field. Each reader checks and converts
// the whole entry before it changes the item: a refused entry leaves the item as it was.
#include "velm/core/channels.h"
#include "velm/core/errors.h"
#include "velm_rigging/records/constants.h"
#include "velm_rigging/strings/hang_line_model.h"

namespace velm_rigging {

namespace {

using velm::Value;

// A cable allocates each of its points: a damaged entry must not make it allocate without bound.
constexpr int64_t kMaxCablePoints = 10000;

const Value* find(const velm::Dict& d, const std::string& key) {
  return d.find(Value(key));
}

using internal::mapping;
using internal::require;

// "1 cable", "3 cables".
std::string count_of(size_t n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// The entry of `list` at the position that the key `field` of the reference `where` gives,
// counted from 0; `there` says what the list holds ("the model has 1 cable"). A negative position
// is out of range as one past the end is: older files never wrote one, and counting from the end
// would join a point the file did not name.
template <class T>
const T& at_position(const std::vector<T>& list, const velm::Dict& reference,
                     const std::string& field, const std::string& where, const std::string& there) {
  const Value& position = require(reference, field, where);
  if (!position.is_int())
    throw velm::TypeError(field + " in " + where + " should be an integer, got " +
                          velm::repr(position));
  const int64_t i = position.as_int();
  if (i < 0 || static_cast<uint64_t>(i) >= list.size())
    throw velm::IndexError(field + " " + velm::repr(position) + " in " + where +
                           " is out of range: " + there);
  return list[static_cast<size_t>(i)];
}

// The position of an item in the model's list; ValueError naming the item when it is not there.
template <class T>
int64_t position_in(const std::vector<std::shared_ptr<T>>& list, const T* item,
                    const std::string& item_text) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == item) return static_cast<int64_t>(i);
  throw velm::ValueError(item_text + " is not in list");
}

// The reference of a point in a connection entry: its owner's kind and positions.
Value point_reference(const Model2D& model, const std::shared_ptr<Point>& point) {
  Value ref = Value::dict();
  velm::Dict& d = ref.as_dict();
  if (!point) throw velm::ValueError("Unknown connection");
  if (const auto cable = point->parent.cable()) {
    d.set("kind", "cable");
    d.set("i_cable", position_in(model.cables, cable.get(), cable->str()));
    d.set("i_point", position_in(cable->points, point.get(), "Point of " + cable->str()));
  } else if (const auto shackle = point->parent.shackle()) {
    d.set("kind", "shackle");
    d.set("i_shackle", position_in(model.shackles, shackle.get(), "Shackle2D"));
    d.set("location", point == shackle->top ? "top" : "bottom");
  } else if (const auto circle = point->parent.circle()) {
    d.set("kind", "circle");
    d.set("i_circle", position_in(model.circles(), circle.get(), "Circle2D"));
  } else {
    throw velm::ValueError("Unknown connection");
  }
  return ref;
}

// The point a reference of a connection entry names among the model's circles and the shackles and
// cables given; `where` names the reference in messages.
std::shared_ptr<Point> resolve_reference(const Model2D& model,
                                         const std::vector<std::shared_ptr<Shackle2D>>& shackles,
                                         const std::vector<std::shared_ptr<Cable2D>>& cables,
                                         const Value& reference, const std::string& where) {
  const velm::Dict& d = mapping(reference, where);
  const Value& kind = require(d, "kind", where);
  if (kind == Value("cable")) {
    const auto& cable = at_position(cables, d, "i_cable", where,
                                    "the model has " + count_of(cables.size(), "cable"));
    const size_t i_cable = static_cast<size_t>(&cable - cables.data());
    return at_position(
        cable->points, d, "i_point", where,
        "cable " + std::to_string(i_cable) + " has " + count_of(cable->points.size(), "point"));
  }
  if (kind == Value("shackle")) {
    const auto& shackle = at_position(shackles, d, "i_shackle", where,
                                      "the model has " + count_of(shackles.size(), "shackle"));
    // A shackle has a top and a bottom point: any other location names no point of it.
    const Value& location = require(d, "location", where);
    if (location == Value("top")) return shackle->top;
    if (location == Value("bottom")) return shackle->bottom;
    throw velm::ValueError("location in " + where + " should be 'top' or 'bottom', got " +
                           velm::repr(location));
  }
  if (kind == Value("circle")) {
    const auto circles = model.circles();
    return at_position(circles, d, "i_circle", where,
                       "the model has " + count_of(circles.size(), "circle"))
        ->point;
  }
  throw velm::ValueError("unknown connection kind: " + velm::str(kind));
}

// "Missing key 'length' in cable definition, got {...} ": a KeyError that keeps its sentence.
[[noreturn]] void throw_missing_cable_key(const std::string& field, const Value& entry) {
  throw velm::KeyError("Missing key '" + field + "' in cable definition, got " + velm::repr(entry) +
                       " ");
}

// Fills a missing user-data field of a cable entry from what older files wrote, or leaves the
// record's default.
void repair_cable_field(RopeLoopUserProperties& record, const std::string& field,
                        const Value& entry, const std::string& where) {
  const velm::Dict& d = entry.as_dict();
  if (field == "length" || field == "wire_type" || field == "kgm" || field == "EA")
    throw_missing_cable_key(field, entry);
  if (field == "length_definition") {
    record.length_definition = ULTIMATE_LENGTH;
  } else if (field == "type") {
    record.type = GROMMET;
  } else if (field == "poslist_ID") {
    // Older files kept the id in the label, between "#" marks.
    const Value* label = find(d, "label");
    if (label && label->is_str()) {
      const std::string& text = label->as_str();
      const size_t first = text.find_first_not_of('#');
      record.poslist_ID = first == std::string::npos
                              ? ""
                              : text.substr(first, text.find_last_not_of('#') - first + 1);
    }
  } else if (field == "diameter") {
    record.set_field(field, require(d, "diameter_mm", where));
  } else if (field == "MBL_total") {
    // The key of older files stands in; a text with neither is told the key of today's files too.
    if (!find(d, "MBL"))
      throw velm::KeyError(
          "Missing key 'MBL' in " + where +
          velm::hint_line("Give MBL_total, the minimum breaking load [t] of the sling or "
                          "grommet, or -1 to estimate it; MBL is its key in older files"));
    record.set_field(field, *find(d, "MBL"));
  } else if (field == "label") {
    record.label = "LABEL NOT FOUND IN FILE, OLD FORMAT?";
  }
}

std::shared_ptr<RopeLoopAnalysisData> analysis_data_from(const Value& mapping) {
  if (!mapping.is_dict())
    throw velm::TypeError("tackle_study_data should be a mapping, got " + mapping.type_name());
  velm::Args args;
  for (const auto& [key, value] : mapping.as_dict().items) {
    if (!key.is_str()) throw velm::TypeError("keywords must be strings");
    args.keywords.emplace_back(key.as_str(), value);
  }
  return RopeLoopAnalysisData::static_class_info().construct(args).as<RopeLoopAnalysisData>();
}

}  // namespace

namespace internal {

const Value& require(const velm::Dict& d, const std::string& key, const std::string& where) {
  const Value* v = d.find(Value(key));
  if (!v) throw velm::KeyError("Missing key " + velm::repr(Value(key)) + " in " + where);
  return *v;
}

std::string in_model(const std::string& path) {
  return path.empty() ? "the rigging-string model" : path + " of the rigging-string model";
}

const velm::Dict& mapping(const Value& v, const std::string& where) {
  if (!v.is_dict()) throw velm::TypeError(where + " should be a mapping, got " + v.type_name());
  return v.as_dict();
}

const velm::ValueList& list_of(const Value& v, const std::string& where) {
  if (!v.is_sequence()) throw velm::TypeError(where + " should be a list, got " + v.type_name());
  return v.items();
}

}  // namespace internal

// ---------------------------------------------------------------------------------------------------
// Shackle entries

Value Shackle2D::to_dict() const {
  return Value::dict({{"orientation", static_cast<int64_t>(orientation)},
                      {"kind", kind},
                      {"poslist_ID", poslist_ID},
                      {"poslist_remarks", poslist_remarks}});
}

void Shackle2D::from_dict(const Value& d, const std::string& path) {
  const std::string where = internal::in_model(path);
  const velm::Dict& entry = mapping(d, where);
  const ShackleOrientation new_orientation =
      shackle_orientation_from_value(require(entry, "orientation", where));
  const Value new_kind = require(entry, "kind", where);
  Value id = poslist_ID;
  Value remarks = poslist_remarks;
  if (const Value* v = find(entry, "poslist_ID")) id = *v;
  if (const Value* v = find(entry, "poslist_remarks")) remarks = *v;
  // Older files: one label for both; it replaces the two keys above.
  if (const Value* v = find(entry, "label")) id = remarks = *v;

  orientation = new_orientation;
  kind = new_kind;
  poslist_ID = std::move(id);
  poslist_remarks = std::move(remarks);
}

// ---------------------------------------------------------------------------------------------------
// Connection entries

Value Connection2D::to_dict(const Model2D& model) const {
  Value from = point_reference(model, points[0]);
  Value to = point_reference(model, points[1]);
  return Value::dict({{"from", std::move(from)},
                      {"to", std::move(to)},
                      {"do_reverse_optimum", do_reverse_optimum}});
}

void Connection2D::from_dict(const Model2D& model, const Value& d, const std::string& path) {
  from_dict(model, d, model.shackles, model.cables, path);
}

void Connection2D::from_dict(const Model2D& model, const Value& d,
                             const std::vector<std::shared_ptr<Shackle2D>>& shackles,
                             const std::vector<std::shared_ptr<Cable2D>>& cables,
                             const std::string& path) {
  const std::string where = internal::in_model(path);
  const velm::Dict& entry = mapping(d, where);
  // Each reference is named by its key within the entry: "connections[2]['from'] of ...".
  const auto reference = [&](const char* key) {
    return resolve_reference(model, shackles, cables, require(entry, key, where),
                             internal::in_model(path + "[" + velm::repr(Value(key)) + "]"));
  };
  auto from = reference("from");
  auto to = reference("to");
  std::optional<bool> reverse;
  if (const Value* v = find(entry, "do_reverse_optimum"))
    reverse = velm::from_value<bool>(*v, "do_reverse_optimum");

  points = {std::move(from), std::move(to)};
  if (reverse) do_reverse_optimum = *reverse;
}

// ---------------------------------------------------------------------------------------------------
// Cable entries

Value Cable2D::to_dict() const {
  Value out = Value::dict();
  velm::Dict& d = out.as_dict();
  d.set("n_points", static_cast<int64_t>(points.size()));
  for (const std::string& field : item->field_names()) d.set(field, item->get_field(field));
  d.set("routing", velm::to_value(routing));
  d.set("offsets", velm::to_value(offsets));
  Value analysis = Value::dict();
  for (const std::string& field : tackle_study_data->field_names())
    analysis.as_dict().set(field, tackle_study_data->get_field(field));
  d.set("tackle_study_data", std::move(analysis));
  return out;
}

void Cable2D::from_dict(const Value& d, const std::string& path) {
  const std::string where = internal::in_model(path);
  const velm::Dict& entry = mapping(d, where);
  const Value& n = require(entry, "n_points", where);
  if (!n.is_int() || n.as_int() < 0 || n.as_int() > kMaxCablePoints)
    throw velm::ValueError("n_points must be an integer from 0 to 10000, got " + velm::repr(n));

  // The user data, field by field in declaration order; each field read is noted on the console.
  auto new_item = std::make_shared<RopeLoopUserProperties>();
  for (const std::string& field : new_item->field_names()) {
    if (const Value* v = find(entry, field)) {
      new_item->set_field(field, *v);
      velm::detail(field + " = " + velm::str(*v));
    } else {
      repair_cable_field(*new_item, field, d, where);
    }
  }
  const Value none;
  const Value* routing_value = find(entry, "routing");
  const Value* offsets_value = find(entry, "offsets");
  auto new_routing = velm::from_value<std::optional<std::vector<bool>>>(
      routing_value ? *routing_value : none, "routing");
  auto new_offsets = velm::from_value<std::optional<std::vector<velm::Num>>>(
      offsets_value ? *offsets_value : none, "offsets");
  const Value* analysis = find(entry, "tackle_study_data");
  auto new_analysis = analysis && !analysis->is_none() ? analysis_data_from(*analysis)
                                                       : std::make_shared<RopeLoopAnalysisData>();

  std::vector<std::shared_ptr<Point>> new_points;
  new_points.reserve(static_cast<size_t>(n.as_int()));
  for (int64_t i = 0; i < n.as_int(); ++i) {
    new_points.push_back(std::make_shared<Point>());
    new_points.back()->parent = PointParent(weak_from_this());
  }
  points = std::move(new_points);
  item = std::move(new_item);
  routing = std::move(new_routing);
  offsets = std::move(new_offsets);
  tackle_study_data = std::move(new_analysis);
}

}  // namespace velm_rigging
