/*
 * Gives a node an equipment id and remarks, each stored as text and set through the node's
 * manageable and observable setter wrappers. Each setter also writes the value back into the
 * rigging-string item the node was built from, and the remarks also into the user-data record of
 * the cable it came from, so model and node stay in step. The display label is derived from both,
 * and the class is exposed to scripts.
 */
#include "velm_rigging/records/mixins.h"

#include "velm/core/channels.h"
#include "velm/core/errors.h"
#include "velm/core/script_names.h"
#include "velm/core/text.h"
#include "velm_rigging/records/hang_line_records.h"

namespace velm_rigging {

namespace {

using velm::Value;

// The general log, as opposed to a module's own logger.
constexpr const char* kGeneralLog = "root";

}  // namespace

// Writes one line to the general log for every node made.
HasPoslist::HasPoslist() {
  velm::log_info(kGeneralLog, "HasPoslist.__init__");
}

std::string HasPoslist::item_kind() const {
  return class_name();
}

std::string HasPoslist::item_description() const {
  return label();
}

// Throws on every call, naming the node's class.
double HasPoslist::poslist_mass() const {
  throw velm::NotImplementedError("poslist_mass not implemented for " + class_name());
}

std::string HasPoslist::poslist_ID() const {
  return _poslist_ID;
}

// The raw value goes to the rigging-string item, the converted text to the node. A refused value
// throws before either is written.
void HasPoslist::set_poslist_ID(const Value& value) {
  check_alive();
  velm::node_setter_manageable(*this, "poslist_ID", [&] {
    velm::node_setter_observable(*this, [&] {
      _poslist_ID = _convert_to_string(value);
      if (const auto item = _rigging_string_item.lock()) item->poslist_ID = value;
    });
  });
}

// Numbers take their repr, so 20 gives "20" and 20.0 gives "20.0".
std::string HasPoslist::_convert_to_string(const Value& value) {
  if (value.is_str()) return value.as_str();
  if (value.is_number()) return velm::repr(value);
  throw velm::TypeError("Expected string, int, or float, but got " + value.type_name());
}

std::string HasPoslist::poslist_remarks() const {
  return _poslist_remarks;
}

void HasPoslist::set_poslist_remarks(const Value& value) {
  check_alive();
  velm::node_setter_manageable(*this, "poslist_remarks", [&] {
    velm::node_setter_observable(*this, [&] {
      _poslist_remarks = _convert_to_string(value);
      // The user-data record holds only texts: it gets the converted remarks.
      if (const auto cable = _model_reference.lock())
        cable->item->poslist_remarks = _poslist_remarks;
      if (const auto item = _rigging_string_item.lock()) item->poslist_remarks = value;
    });
  });
}

// The text before the first '(': "A1(top)" gives "A1"; an id without '(' comes back whole.
std::string HasPoslist::poslist_ID_no_context() const {
  const std::string id = poslist_ID();
  return id.substr(0, id.find('('));
}

// Drops every parenthesis: "A1(top)" gives "A1top".
std::string HasPoslist::poslist_ID_full_context() const {
  std::string out;
  for (const char c : poslist_ID())
    if (c != '(' && c != ')') out += c;
  return out;
}

// With remarks "spare", "A1(top)" gives "A1top (spare)"; empty remarks give "A1top".
std::string HasPoslist::label() const {
  const std::string remarks = poslist_remarks();
  if (remarks.empty()) return poslist_ID_full_context();
  return poslist_ID_full_context() + " (" + remarks + ")";
}

const velm::ClassInfo& HasPoslist::static_class_info() {
  using Self = HasPoslist;
  // Built on the first call and shared by all later ones.
  static const velm::ClassInfo info =
      velm::ClassBuilder<Self>("HasPoslist", {&velm::Node::static_class_info()})
          .property("poslist_mass", &Self::poslist_mass)
          .property("poslist_ID", &Self::poslist_ID, &Self::set_poslist_ID)
          .static_method(
              "_convert_to_string", {"value"},
              [](const velm::BoundArgs& a) { return Value(_convert_to_string(a["value"])); })
          .property("poslist_remarks", &Self::poslist_remarks, &Self::set_poslist_remarks)
          .property("poslist_ID_no_context", &Self::poslist_ID_no_context)
          .property("poslist_ID_full_context", &Self::poslist_ID_full_context)
          .build();
  return info;
}

namespace mixins {

void register_module() {
  velm::expose("velm_rigging.mixins", "HasPoslist",
               velm::class_value(HasPoslist::static_class_info()));
}

}  // namespace mixins

}  // namespace velm_rigging
