/*
 * Holds the host's process-wide registries as function-local statics, each made on its first call
 * and handed out by reference for modules to fill. register_nodeprop builds a NodePropertyInfo and
 * files it under the class name, then under the property name. PAINTERS starts from two built-in
 * presets. GuiLogger sends its messages to the shared log under its own logger name.
 */
#include "velm/core/settings.h"

#include <exception>

#include "velm/core/channels.h"
#include "velm/core/yaml.h"

namespace velm {

OrderedMap<const ClassInfo*>& VELM_ADDITIONAL_RUNTIME_MODULES() {
  static OrderedMap<const ClassInfo*> registry;
  return registry;
}

// The field table is built once, on the first call. The static keeps that ClassInfo alive for
// every later reference.
const ClassInfo& NodePropertyInfo::static_class_info() {
  static const ClassInfo info =
      ClassBuilder<NodePropertyInfo>("NodePropertyInfo")
          .record_field("node_class", &NodePropertyInfo::node_class)
          .record_field("property_name", &NodePropertyInfo::property_name)
          .record_field("property_type", &NodePropertyInfo::property_type)
          .record_field("doc_short", &NodePropertyInfo::doc_short)
          .record_field("doc_long", &NodePropertyInfo::doc_long)
          .record_field("units", &NodePropertyInfo::units)
          .record_field("remarks", &NodePropertyInfo::remarks)
          .record_field("is_settable", &NodePropertyInfo::is_settable)
          .record_field("is_single_settable", &NodePropertyInfo::is_single_settable)
          .record_field("is_single_numeric", &NodePropertyInfo::is_single_numeric)
          .record_constructor()
          .build();
  return info;
}

OrderedMap<OrderedMap<NodePropertyInfo>>& VELM_NODEPROP_INFO() {
  static OrderedMap<OrderedMap<NodePropertyInfo>> registry;
  return registry;
}

void register_nodeprop(const ClassInfo& node_class, const std::string& property_name,
                       const Value& property_type, const std::string& doc_short,
                       const std::string& doc_long, const std::string& units,
                       const std::string& remarks, bool is_settable, bool is_single_numeric,
                       bool is_single_settable) {
  NodePropertyInfo info;
  info.node_class = class_value(node_class);
  info.property_name = property_name;
  info.property_type = property_type;
  info.doc_short = doc_short;
  info.doc_long = doc_long;
  info.units = units;
  info.remarks = remarks;
  // The parameter list takes is_single_numeric before is_single_settable, while the fields are
  // assigned by name, so callers must pass the two flags in the parameter order.
  info.is_settable = is_settable;
  info.is_single_settable = is_single_settable;
  info.is_single_numeric = is_single_numeric;
  auto& per_class = VELM_NODEPROP_INFO();
  // find gives null for a class not filed yet. In that case an empty map is set and its address is
  // taken from the reference that set returns.
  OrderedMap<NodePropertyInfo>* props = per_class.find(node_class.name());
  if (!props) props = &per_class.set(node_class.name(), {});
  props->set(property_name, std::move(info));
}

OrderedMap<std::string>& ICONS() {
  static OrderedMap<std::string> registry;
  return registry;
}

const PainterSettings::ClassStyle* PainterSettings::style_for(
    const std::vector<std::string>& class_names) const {
  // Names are tried in the given order and the first hit wins, so a class's own entry beats a
  // base's. For example, {"Cable", "Frame"} yields the Cable style, and an empty list yields null.
  for (const auto& name : class_names)
    if (const ClassStyle* style = styles.find(name)) return style;
  return nullptr;
}

namespace {

// The painters the host starts with. Cables are drawn thicker than the rest so that the rig reads
// at a glance; frames and visuals would hide it in the "Rigging" painter.
OrderedMap<PainterSettings> default_painters() {
  using Style = PainterSettings::ClassStyle;
  const Style frame{{120, 120, 120}, 1.0, true};
  const Style body{{90, 90, 200}, 1.5, true};
  const Style point{{40, 40, 40}, 1.0, true};
  const Style circle{{0, 130, 200}, 1.5, true};
  const Style cable{{200, 60, 0}, 2.5, true};
  const Style visual{{160, 160, 160}, 1.0, true};
  const Style force{{200, 0, 160}, 1.5, true};
  const Style contact{{0, 160, 0}, 1.0, true};

  PainterSettings all;
  all.styles.set("Frame", frame);
  all.styles.set("RigidBody", body);
  all.styles.set("Point", point);
  all.styles.set("Circle", circle);
  all.styles.set("Cable", cable);
  all.styles.set("Visual", visual);
  all.styles.set("Force", force);
  all.styles.set("GeometricContact", contact);

  // Rigging starts as a full copy, so it keeps Default's colours, widths and entry order and
  // differs only in the four hidden classes.
  PainterSettings rigging = all;
  for (const char* hidden : {"Frame", "Visual", "Force", "GeometricContact"})
    rigging.styles.at(hidden).visible = false;

  OrderedMap<PainterSettings> painters;
  painters.set("Default", std::move(all));
  painters.set("Rigging", std::move(rigging));
  return painters;
}

}  // namespace

OrderedMap<PainterSettings>& PAINTERS() {
  // The map is initialised from the presets on the first call only. Later edits go into this map
  // and stay.
  static OrderedMap<PainterSettings> registry = default_painters();
  return registry;
}

OrderedMap<std::vector<std::string>>& VELM_GUI_NODE_EDITORS() {
  static OrderedMap<std::vector<std::string>> registry;
  return registry;
}

OrderedMap<std::string>& VELM_REPORT_SECTION_GUIS() {
  static OrderedMap<std::string> registry;
  return registry;
}

OrderedMap<std::string>& VELM_REPORT_SECTION_GUI_CREATE_INFO() {
  static OrderedMap<std::string> registry;
  return registry;
}

// Ten fixed RGB colours, built once and returned by reference.
const std::vector<Color>& PALETTE() {
  static const std::vector<Color> palette{
      {31, 119, 180}, {255, 127, 14},  {44, 160, 44},   {214, 39, 40},  {148, 103, 189},
      {140, 86, 75},  {227, 119, 194}, {127, 127, 127}, {188, 189, 34}, {23, 190, 207}};
  return palette;
}

namespace {
constexpr const char* kGuiLogger = GuiLogger::kName;
}

void GuiLogger::info(const std::string& text) const {
  log(LogLevel::Info, kGuiLogger, text);
}

void GuiLogger::error(const std::string& text) const {
  log(LogLevel::Error, kGuiLogger, text);
}

// Rethrows the exception currently being handled in order to read it. A std::exception adds its
// what(), and anything else adds "unknown failure". The ": " separator is used only when context
// is not empty. Outside a catch block nothing is rethrown and the bare context is logged. For
// example, "Save" with runtime_error("disk full") logs "Save: disk full".
void GuiLogger::log_exception(const std::string& context) const {
  std::string text = context;
  try {
    if (auto e = std::current_exception()) std::rethrow_exception(e);
  } catch (const std::exception& e) {
    text += (text.empty() ? "" : ": ") + std::string(e.what());
  } catch (...) {
    text += (text.empty() ? "" : ": ") + std::string("unknown failure");
  }
  error(text);
}

// One logger shared by the whole process, made on the first call.
const GuiLogger& VELM_GUI_LOGGER() {
  static const GuiLogger logger;
  return logger;
}

// The whole mapping is serialised to YAML text first, then logged at debug level under the name
// "VELM".
void debug_yml_dump(const Value& mapping) {
  log(LogLevel::Debug, "VELM", yaml_safe_dump(mapping));
}

}  // namespace velm
