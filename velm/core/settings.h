// The host's registries and settings: the names model scripts know, property documentation, panels,
// icons and colours. They hold names and texts only; the GUI libraries resolve a panel name when
// they show a panel. Modules write them in their register_module(), before any worker thread
// starts.
//
//   velm::VELM_ADDITIONAL_RUNTIME_MODULES().set("RopeLoop", &RopeLoop::static_class_info());
//   velm::register_nodeprop(RopeLoop::static_class_info(), {.property_name = "length", ...});
#pragma once

#include <array>
#include <string>
#include <vector>

#include "velm/core/object.h"
#include "velm/core/ordered_map.h"

namespace velm {

// Class name -> class: the names model scripts know.
OrderedMap<const ClassInfo*>& VELM_ADDITIONAL_RUNTIME_MODULES();

// Documentation of one node property.
class NodePropertyInfo : public Record {
 public:
  Value node_class;  // the documented class (a class value)
  std::string property_name;
  Value property_type;  // the type of the property's value (a class or type value)
  std::string doc_short;
  std::string doc_long;
  std::string units;
  std::string remarks;
  bool is_settable = false;
  bool is_single_settable = false;
  bool is_single_numeric = false;

  static const ClassInfo& static_class_info();
  const ClassInfo& class_info() const override { return static_class_info(); }
};

// Class name -> property name -> documentation.
OrderedMap<OrderedMap<NodePropertyInfo>>& VELM_NODEPROP_INFO();
// Files a record under its class and property name (replacing one of the same name in place).
void register_nodeprop(const ClassInfo& node_class, const std::string& property_name,
                       const Value& property_type, const std::string& doc_short,
                       const std::string& doc_long, const std::string& units,
                       const std::string& remarks, bool is_settable, bool is_single_numeric,
                       bool is_single_settable);

// Class name -> Qt resource path of its icon.
OrderedMap<std::string>& ICONS();
// Node class name -> panel class names, in order.
OrderedMap<std::vector<std::string>>& VELM_GUI_NODE_EDITORS();
// Report section class name -> editor class name.
OrderedMap<std::string>& VELM_REPORT_SECTION_GUIS();
// Menu text -> report section class name.
OrderedMap<std::string>& VELM_REPORT_SECTION_GUI_CREATE_INFO();

// The text between an owner's name and the suffix of a node it manages.
inline constexpr const char* MANAGED_NODE_IDENTIFIER = "/";

// Default maximum winding angle of a cable over a connection [deg].
inline constexpr double DEFAULT_WINDING_ANGLE = 360.0;

using Color = std::array<int, 3>;  // red, green, blue; 0 to 255
inline constexpr Color BLUE_LIGHT{173, 216, 230};
inline constexpr Color GREEN{0, 160, 0};
const std::vector<Color>& PALETTE();

// How a 3D view draws the nodes of each class: per node class name a colour, a line width [px] and
// whether it is drawn at all. A node takes the entry of its class or of its nearest base that has
// one; a node of a class without an entry is not drawn.
struct PainterSettings {
  struct ClassStyle {
    Color color{200, 200, 200};
    double line_width = 1.0;  // [px]
    bool visible = true;
  };
  OrderedMap<ClassStyle> styles;  // node class name -> style

  // The style of the first of the class names (a class and its bases, nearest first) that has an
  // entry, or null.
  const ClassStyle* style_for(const std::vector<std::string>& class_names) const;
};

// Painter name -> settings: "Default" draws every host node kind, "Rigging" the circles, points,
// cables and bodies of a rig but no frames or visuals.
OrderedMap<PainterSettings>& PAINTERS();

// The GUI's logger: records errors shown to the user.
class GuiLogger {
 public:
  // The logger's name in the log lines.
  static constexpr const char* kName = "VELM.gui";
  void info(const std::string& text) const;
  void error(const std::string& text) const;
  // Records the failure that is being handled (call inside a catch block).
  void log_exception(const std::string& context = {}) const;
};
const GuiLogger& VELM_GUI_LOGGER();

// Writes a mapping as YAML to the log (a diagnostic).
void debug_yml_dump(const Value& mapping);

}  // namespace velm
