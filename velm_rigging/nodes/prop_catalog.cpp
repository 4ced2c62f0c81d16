// The documentation of Shackle, RopeLoop and Crane properties: three tables filed in three
// blocks. A block looks its class up before it changes anything; a row typed by a class of the
// package looks that class up as it is filed, after the rows above it.
#include "velm_rigging/nodes/prop_catalog.h"

#include <mutex>
#include <span>
#include <vector>

#include "velm/core/settings.h"
#include "velm_rigging/nodes/crane/crane.h"

namespace velm_rigging::prop_catalog {

namespace {

using velm::Value;

// One property's entry in a class's documentation, handed field by field to register_nodeprop. Its
// type is registered_type when that is set and builtin_type otherwise, so each row fills exactly
// one of the two.
struct CatalogRow {
  // The attribute name scripts use, such as "MBL" or "length".
  const char* property_name;
  const char* builtin_type;     // "str", "float", ... or null
  // Looked up by name only when the row is filed, so the class must already be registered in the
  // module table by then.
  const char* registered_type;  // a class of VELM_ADDITIONAL_RUNTIME_MODULES, or null
  // A short one-line text that often ends with a space. The long text usually repeats it with the
  // unit in brackets, for example "MBL " and "MBL [t]".
  const char* doc_short;
  const char* doc_long;
  // The unit in brackets, such as "[t]" or "[kN/m]". It is empty for a property without a unit.
  const char* units;
  // A note on the quantity, such as "EA/L" for k_total. It is usually empty.
  const char* remarks;
  bool is_settable;
  bool is_single_settable;
  bool is_single_numeric;
};

// The long text keeps its newlines and leading spaces exactly as written, and it ends with a line
// of spaces.
constexpr const char* kLoadDocLong =
    "The force traveling through this shackle [kN]\n"
    "\n"
    "        Calculated as the maximum absolute value of all nodes attached to the shackle as well "
    "as the connection force. May be incorrect\n"
    "        for situations where more than two nodes connect to different locations on the "
    "shackle.\n"
    "        ";

// clang-format off
constexpr CatalogRow kShackleRows[] = {
      {"label", "str", nullptr, "Label of the shackle ", "Label of the shackle [str]", "[str]", "", false, false, false},
      {"item_description", "str", nullptr, "Technical description of the item ", "Technical description of the item [str]", "[str]", "", false, false, false},
      {"kind", "str", nullptr, "Type of shackle, for example GP800 ", "Type of shackle, for example GP800 [text]", "[text]", "", true, false, false},
      {"shackle_data_dict", "dict", nullptr, "Returns the shackle data for the actual shackle kind", "Returns the shackle data for the actual shackle kind", "", "", false, false, false},
      {"MBL", "float", nullptr, "MBL ", "MBL [t]", "[t]", "", false, false, true},
      {"load", "float", nullptr, "The force traveling through this shackle ", kLoadDocLong, "[kN]", "", false, false, true},
};

// Four rows are typed by registered classes instead of builtin ones: derived_total_properties,
// derived_wire_properties, data and mode. Those four lookups happen only when each row is filed.
constexpr CatalogRow kRopeLoopRows[] = {
      {"is_HMPE", "bool", nullptr, "Returns True if the wire type is HMPE", "Returns True if the wire type is HMPE", "", "", false, false, false},
      {"item_description", "str", nullptr, "Get a textual and complete description of the item", "Get a textual and complete description of the item", "", "", false, false, false},
      {"type", "str", nullptr, "Type of the sling/grommet; either SLING or GROMMET", "Type of the sling/grommet; either SLING or GROMMET", "", "", true, false, false},
      {"length_definition", "str", nullptr, "Defines how the length is defined", "Defines how the length is defined", "", "", true, false, false},
      {"length", "float", nullptr, "Length as defined by length_definition ", "Length as defined by length_definition [m]", "[m]", "", true, true, true},
      {"wire_type", "str", nullptr, "Make of the wire, used for estimating properties of the wire if they are not provided", "Make of the wire, used for estimating properties of the wire if they are not provided", "", "", true, false, false},
      {"MBL_total", "float", nullptr, "MBL of the item ", "MBL of the item [t]", "[t]", "", true, true, true},
      {"diameter", "float", nullptr, "Diameter ", "Diameter [mm]", "[mm]", "", true, true, true},
      {"kgm", "float", nullptr, "Mass of the rope ", "Mass of the rope [kg/m]", "[kg/m]", "", true, true, true},
      {"EA", "float", nullptr, "EA of the rope ", "EA of the rope [kN]", "[kN]", "", true, true, true},
      {"poslist_ID", "str", nullptr, "Equipment ID", "Equipment ID", "", "", true, false, false},
      {"poslist_remarks", "str", nullptr, "Optional remarks eg \"rental\" ", "Optional remarks eg \"rental\" ", "", "", true, false, false},
      {"label", "str", nullptr, "Description of the sling/grommet", "Description of the sling/grommet", "", "", false, false, false},
      {"eyeA_length", "float", nullptr, "Length of eye A ", "Length of eye A [m]", "[m]", "", true, true, true},
      {"eyeB_length", "float", nullptr, "Length of eye B ", "Length of eye B [m]", "[m]", "", true, true, true},
      {"spliceA_length", "float", nullptr, "Length of splice A ", "Length of splice A [m]", "[m]", "", true, true, true},
      {"spliceB_length", "float", nullptr, "Length of splice B ", "Length of splice B [m]", "[m]", "", true, true, true},
      {"mass", "float", nullptr, "Mass of the sling/grommet ", "Mass of the sling/grommet [t]", "[t]", "", true, true, true},
      {"k_total", "float", nullptr, "Total stiffness  ", "Total stiffness (EA/L) [kN/m]", "[kN/m]", "EA/L", true, true, true},
      {"length_ultimate", "float", nullptr, "Ultimate length ", "Ultimate length [m]", "[m]", "", true, true, true},
      {"derived_total_properties", nullptr, "RopeLoopResolvedTotalProperties", "Return derived data from user data", "Return derived data from user data", "", "", false, false, false},
      {"derived_wire_properties", nullptr, "ResolvedWireProperties", "Return derived data from user data", "Return derived data from user data", "", "", false, false, false},
      {"data", nullptr, "RopeLoopUserProperties", "Return a copy of the data dictionary, note that this may contain -1 values for auto-determined properties, recommended to use derived_data instead", "Return a copy of the data dictionary, note that this may contain -1 values for auto-determined properties, recommended to use derived_data instead", "", "", true, false, false},
      {"is_sling", "bool", nullptr, "item is a sling ", "item is a sling [bool]", "[bool]", "", false, false, false},
      {"is_grommet", "bool", nullptr, "item is a grommt ", "item is a grommt [bool]", "[bool]", "", false, false, false},
      {"connections", "tuple", nullptr, "List or Tuple of nodes (Points or Circles) that this sling/grommet is connected to. Nodes may be passed by name (string) or by reference.", "List or Tuple of nodes (Points or Circles) that this sling/grommet is connected to. Nodes may be passed by name (string) or by reference.", "", "", true, false, false},
      {"reversed", "tuple", nullptr, "The directions over which the sling runs over any connection circles", "The directions over which the sling runs over any connection circles", "", "", true, false, false},
      {"tension", "float", nullptr, "Tension in (main part of) the sling or single leg of the grommet ", "Tension in (main part of) the sling or single leg of the grommet [kN]", "[kN]", "", false, false, true},
      {"mode", nullptr, "RopeLoopMode", "Defines how routing is defined  ", "Defines how routing is defined (line or circle) [RopeLoopMode]", "[RopeLoopMode]", "line or circle", true, true, false},
      {"max_winding_angles", "tuple", nullptr, "Maximum winding angles at the connections ", "Maximum winding angles at the connections [deg]", "[deg]", "", true, false, false},
      {"offsets", "tuple", nullptr, "Offsets at the connections ", "Offsets at the connections [m,...]", "[m,...]", "", true, false, false},
      {"friction_type", "tuple", nullptr, "Friction type for each connection", "Friction type for each connection", "", "", false, false, false},
      {"friction_force_factor", "tuple", nullptr, "Friction force factor for each connection", "Friction force factor for each connection", "", "", true, false, false},
      {"pin_position_cable", "tuple", nullptr, "Friction point on cable for each connection", "Friction point on cable for each connection", "", "", false, false, false},
      {"pin_position_circle", "tuple", nullptr, "Friction point on connection for each connection", "Friction point on connection for each connection", "", "", false, false, false},
      {"friction_forces", "tuple", nullptr, "Friction forces for each applicable connection ", "Friction forces for each applicable connection [kN]", "[kN]", "", false, false, false},
      {"friction_deprecated", "NoneType", nullptr, "Friction is deprecated. Use friction_type, friction_force_factor, pin_position_cable and pin_position_circle instead.", "Friction is deprecated. Use friction_type, friction_force_factor, pin_position_cable and pin_position_circle instead.", "", "", true, false, false},
};
// clang-format on

Value type_of(const CatalogRow& row) {
  // A registered type wins over builtin_type. `at` fails for a name the module table does not
  // hold, and that stops the block at this row.
  if (row.registered_type != nullptr)
    return velm::class_value(*velm::VELM_ADDITIONAL_RUNTIME_MODULES().at(row.registered_type));
  // Otherwise the builtin type is looked up by its name, such as "float" or "tuple".
  return velm::class_value(velm::builtin_type(row.builtin_type));
}

// Replaces the class's documentation by the rows, each filed before the next is built.
void document_block(const char* class_name, std::span<const CatalogRow> rows) {
  // The class is looked up before its entry is cleared, so an unregistered class name leaves that
  // class's earlier documentation untouched.
  const velm::ClassInfo& cls = *velm::VELM_ADDITIONAL_RUNTIME_MODULES().at(class_name);
  // Emptying the entry first makes the rows below replace it whole. A property filed earlier that
  // these rows do not name is dropped.
  velm::VELM_NODEPROP_INFO().set(cls.name(), {});
  // Each row's type is resolved just before that row is filed. If a lookup fails, the rows above
  // it stay filed and the rows below it are missing.
  for (const CatalogRow& r : rows)
    velm::register_nodeprop(cls, r.property_name, type_of(r), r.doc_short, r.doc_long, r.units,
                            r.remarks, r.is_settable, r.is_single_numeric, r.is_single_settable);
}

// The crane module's own table, in catalogue rows.
std::vector<CatalogRow> crane_rows() {
  // Turns the crane module's property docs into catalogue rows and keeps the crane table's order.
  std::vector<CatalogRow> rows;
  for (const internal::PropertyDoc& d : crane::property_docs()) {
    // The property type is read as a class object. The name of its described class becomes the
    // row's builtin_type, with no registered_type, so type_of looks that name up among the builtin
    // types.
    const auto* type = d.property_type.as<velm::ClassObject>().get();
    rows.push_back({d.property_name, type->described().name().c_str(), nullptr, d.doc_short,
                    d.doc_long, d.units, d.remarks, d.is_settable, d.is_single_settable,
                    d.is_single_numeric});
  }
  // The rows point into the crane docs' texts rather than holding copies of them.
  return rows;
}

}  // namespace

// Classes are filed in this order, and a failure in one class leaves the classes before it filed.
void document_classes() {
  document_block("Shackle", kShackleRows);
  document_block("RopeLoop", kRopeLoopRows);
  // The vector returned by crane_rows lives until the end of this full expression, so the span
  // refers to it for the whole call.
  document_block("Crane", crane_rows());
}

void register_module() {
  // Under std::call_once, a call that throws does not set the flag. A later register_module
  // therefore runs the whole filing again, starting from Shackle.
  static std::once_flag once;
  std::call_once(once, document_classes);
}

}  // namespace velm_rigging::prop_catalog
