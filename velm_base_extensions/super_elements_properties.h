// The property entries of a super element: one record per row of a property table of its
// definition file, with the values of the row and the host node made from it.
//
// Four kinds, in m, deg and t in every file:
//   SEP_Frame     name, x, y, z, rx, ry, rz                 -> a frame
//   SEP_Visual    name, resource, x, y, z, rx, ry, rz, scale -> a visual (scale on all three axes)
//   SEP_Weight    name, mass, x, y, z                        -> a rigid body
//   SEP_RoundBar  name, x, y, z, radius, ax, ay, az          -> a hidden point "<name>_point" and
//                                                               on it a round-bar circle "<name>"
// Each node is a fully fixed child of the element; its name is the element's name, "/" and the
// name of the row (rotations are rotation vectors [deg]).
//
//   auto entry = make_property_entry(SEPKind::Frame);
//   entry->set_field("name", "hinge");   // cells by field name, as a definition file gives them
//   entry->make_nodes(scene, element, "Crane/", made);   // entry->node is Crane/hinge
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "velm/core/num.h"
#include "velm/core/object.h"
#include "velm/scene/node.h"

namespace velm {
class Scene;
}

namespace velm_base_extensions {

// The kind of the entries of a property table, as a class of super elements declares it.
enum class SEPKind { Frame, Visual, Weight, RoundBar };

// One cell of a property row: the record field it fills and whether it is a text (else a number).
struct SEPCell {
  const char* field;
  bool text;
};

// The cells of a row of that kind, in their order.
const std::vector<SEPCell>& property_cells(SEPKind kind);
// "name, x, y, z, rx, ry, rz": the cells of a row of that kind, as messages name them.
std::string property_layout(SEPKind kind);
// The script class of the entries of that kind ("SEP_Frame", ...).
const velm::ClassInfo& property_class_info(SEPKind kind);

// What the entries of every kind have: the name of the row and the host node made from it (null
// until made). Equality and text show the row's values, not the node.
class SEPSimple : public velm::Record {
 public:
  std::string name;
  velm::NodePtr node;

  virtual SEPKind kind() const = 0;
  // The names of the nodes the row makes, without the element's prefix, in creation order.
  virtual std::vector<std::string> node_names() const { return {name}; }
  // ValueError (without a location) for values the host refuses for such a node.
  virtual void check_values() const {}
  // Makes the nodes of the row as fully fixed children of `host`, each named `prefix` + one of
  // node_names(), and sets `node`. Each node joins `made` as soon as it exists, so that a failure
  // part-way leaves in `made` what there is to remove. Managing them is the caller's.
  virtual void make_nodes(velm::Scene& scene, const velm::NodePtr& host, const std::string& prefix,
                          std::vector<velm::NodePtr>& made) = 0;
};

class SEP_Frame : public SEPSimple {
 public:
  velm::Num x, y, z;     // [m], the element's axes
  velm::Num rx, ry, rz;  // rotation vector [deg]

  static const velm::ClassInfo& static_class_info();
  const velm::ClassInfo& class_info() const override { return static_class_info(); }
  SEPKind kind() const override { return SEPKind::Frame; }
  void make_nodes(velm::Scene& scene, const velm::NodePtr& host, const std::string& prefix,
                  std::vector<velm::NodePtr>& made) override;
};

class SEP_Visual : public SEPSimple {
 public:
  std::string resource;  // "res: boom.obj"
  velm::Num x, y, z;     // offset [m]
  velm::Num rx, ry, rz;  // rotation vector [deg]
  velm::Num scale;       // on all three axes

  static const velm::ClassInfo& static_class_info();
  const velm::ClassInfo& class_info() const override { return static_class_info(); }
  SEPKind kind() const override { return SEPKind::Visual; }
  void check_values() const override;
  void make_nodes(velm::Scene& scene, const velm::NodePtr& host, const std::string& prefix,
                  std::vector<velm::NodePtr>& made) override;
};

class SEP_Weight : public SEPSimple {
 public:
  velm::Num mass;     // [t]
  velm::Num x, y, z;  // [m], the element's axes

  static const velm::ClassInfo& static_class_info();
  const velm::ClassInfo& class_info() const override { return static_class_info(); }
  SEPKind kind() const override { return SEPKind::Weight; }
  void check_values() const override;
  void make_nodes(velm::Scene& scene, const velm::NodePtr& host, const std::string& prefix,
                  std::vector<velm::NodePtr>& made) override;
};

class SEP_RoundBar : public SEPSimple {
 public:
  velm::Num x, y, z;     // centre [m], the element's axes
  velm::Num radius;      // [m]
  velm::Num ax, ay, az;  // axis, the element's axes

  static const velm::ClassInfo& static_class_info();
  const velm::ClassInfo& class_info() const override { return static_class_info(); }
  SEPKind kind() const override { return SEPKind::RoundBar; }
  // The point first, then the circle.
  std::vector<std::string> node_names() const override { return {name + "_point", name}; }
  void check_values() const override;
  // `node` is the circle.
  void make_nodes(velm::Scene& scene, const velm::NodePtr& host, const std::string& prefix,
                  std::vector<velm::NodePtr>& made) override;
};

// A new entry of that kind with default values and no node.
std::shared_ptr<SEPSimple> make_property_entry(SEPKind kind);

namespace super_elements_properties {
// Exposes the four entry classes to model scripts as velm_base_extensions.super_elements_properties
// (idempotent).
void register_module();
}  // namespace super_elements_properties

}  // namespace velm_base_extensions
