// The equipment-list identity of a piece of lifting equipment (a sling or grommet, a shackle, a
// lifting beam): its equipment id, free remarks, and the label, description and mass that the
// equipment list shows for it.
//
// HasPoslist is a mix-in of package nodes, next to their host base:
//
//   class Shackle : public velm::RigidBodyContainerMassReadOnly, public HasPoslist { ... };
//
//   shackle->set_poslist_ID("1.2(a)");
//   shackle->set_poslist_remarks("re-used");
//   shackle->poslist_ID_no_context();    // "1.2"
//   shackle->label();                    // "1.2a (re-used)"
//
// The id may carry a context in parentheses; the derived forms drop it or flatten it. Numbers
// given as id or remarks are stored as their text (7 -> "7", 2.0 -> "2.0"). A node built from a
// rigging-string model passes a new id or remarks on to the model item behind it.
//
// Each piece of equipment (a shackle, a rope loop, a lifting beam) gives its own description and
// mass.
#pragma once

#include <memory>
#include <string>

#include "velm/core/value.h"
#include "velm/scene/node.h"

namespace velm_rigging {

class Shackle2D;
class Cable2D;

class HasPoslist : public virtual velm::Node {
 public:
  // Writes "HasPoslist.__init__" to the general log; the id starts as "1", the remarks empty.
  HasPoslist();

  static const velm::ClassInfo& static_class_info();

  // The rigging-string model items the node was built from; the model sets them after it has
  // made the node. The model owns its items: an item it has dropped counts as absent.
  std::weak_ptr<Shackle2D> _rigging_string_item;  // on shackles
  std::weak_ptr<Cable2D> _model_reference;        // on slings and grommets

  // The one-line description of the item: its label. Equipment with a description of its own (a
  // shackle, a rope loop, a lifting beam) overrides it.
  std::string item_description() const override;
  // The short kind of the item, which the equipment list shows beside its id: "Sling",
  // "Grommet", "Shackle GP55", "Lifting beam". By default the class name.
  virtual std::string item_kind() const;
  // The mass the equipment list shows [t]: NotImplementedError "poslist_mass not implemented for
  // <class>" unless the class overrides it with its own (a shackle, a rope loop, a lifting beam).
  virtual double poslist_mass() const;

  // The equipment id. The setter takes a text or a number (stored as its text); TypeError for
  // anything else, and then nothing changes. The shackle item behind the node, if any, receives
  // the value as given.
  virtual std::string poslist_ID() const;
  virtual void set_poslist_ID(const velm::Value& value);

  // A text as it is, a number as its text (7 -> "7", 2.0 -> "2.0", 1e-05); TypeError
  // "Expected string, int, or float, but got <type>" for anything else.
  static std::string _convert_to_string(const velm::Value& value);

  // Remarks on the item. The setter converts as the id's does; the cable item's user data behind
  // the node receives the converted text (a typed field), the shackle item the value as given.
  virtual std::string poslist_remarks() const;
  virtual void set_poslist_remarks(const velm::Value& value);

  // The id up to its first "(": "1.2(a)" -> "1.2".
  std::string poslist_ID_no_context() const;
  // The id without parentheses: "1.2(a)" -> "1.2a".
  std::string poslist_ID_full_context() const;
  // The flattened id, with the remarks in parentheses when there are any: "1.2a (re-used)".
  std::string label() const override;

 protected:
  std::string _poslist_ID = "1";
  std::string _poslist_remarks;
};

namespace mixins {
// Exposes HasPoslist to model scripts as velm_rigging.mixins.HasPoslist (idempotent).
void register_module();
}  // namespace mixins

}  // namespace velm_rigging
