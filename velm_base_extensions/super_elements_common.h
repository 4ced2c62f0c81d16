// SuperElementFrameBased: a frame built from a definition file. Its class declares the tables and
// settings its files may hold; writing `path` loads a file, makes the property nodes of its
// property tables and calls the class's hook onCSVloaded(), all or nothing.
//
//   class Crane : public SuperElementFrameBased {
//     const std::string& csv_extension() const override;   // "crane.csv"
//     const std::vector<std::string>& data_table_names() const override;
//     void onCSVloaded() override;                          // builds on data_tables and settings
//   };
//   auto crane = scene.construct<Crane>("Crane", [](Crane& c) { ... });
//   crane->set_path("res: big.crane.csv");   // loads; the same text again reloads
//
// A load (1) resolves the resource with the scene's provider, (2) checks that its name ends with
// csv_extension(), (3) reads and checks the whole file and the names of the new property nodes;
// nothing has changed when one of these fails. Then, inside the element's claim, it (4) sets the
// previous property nodes aside under temporary names, stores path, data_tables, data_settings
// and su_properties and makes the new property nodes, and (5) calls onCSVloaded(). When that
// returns, (6) the set-aside nodes are deleted (with what depends on them) and the element becomes
// the manager of each node of _created_nodes() that has none. When step 4 or 5 fails, the new
// property nodes are deleted, the set-aside ones take their names back, every field is put back
// and the error passes on. A class whose hook changes nodes of its own checks everything before
// its first change, so that a refused file leaves the element as it was.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velm/core/ordered_map.h"
#include "velm/scene/frame.h"
#include "velm_base_extensions/definition_file.h"
#include "velm_base_extensions/super_elements_properties.h"

namespace velm_base_extensions {

class SuperElementFrameBased : public velm::Frame {
 public:
  // Loads nothing and calls no hook; made with Scene::construct as every package node.
  SuperElementFrameBased() = default;
  static const velm::ClassInfo& static_class_info();
  const velm::ClassInfo& class_info() const override { return static_class_info(); }

  // --- what the class declares; each accessor returns one object per class
  // The ending of the names of the class's definition files ("crane.csv").
  virtual const std::string& csv_extension() const = 0;
  // The plain tables, in order (none by default).
  virtual const std::vector<std::string>& data_table_names() const;
  // Plain table -> its columns in the order the class reads them, by which a header that names
  // columns is read (none by default: such tables are read by position).
  virtual const velm::OrderedMap<std::vector<std::string>>& data_table_columns() const;
  // The property tables, in order, each with the kind of its entries (none by default).
  virtual const velm::OrderedMap<SEPKind>& su_property_tables() const;
  // Settings a file must give, and settings it may give: key -> help text (none by default).
  virtual const velm::OrderedMap<std::string>& expected_settings() const;
  virtual const velm::OrderedMap<std::string>& optional_settings() const;

  // --- what the last load stored
  // Every plain table of the class: its rows, or none when the file lacks the table. Empty until
  // a load; a class may preset it.
  velm::OrderedMap<std::optional<DataTable>> data_tables;
  // The line of the file each row of data_tables starts on, table by table.
  velm::OrderedMap<std::vector<int>> data_table_lines;
  // The settings the file gives, in file order, and the line of each.
  velm::OrderedMap<velm::Value> data_settings;
  velm::OrderedMap<int> data_setting_lines;
  // Every property table of the class: its entries ([] when the file lacks the table).
  velm::OrderedMap<std::vector<std::shared_ptr<SEPSimple>>> su_properties;
  // The nodes made for the property entries, in creation order (tables in su_property_tables()
  // order, rows in file order, a round bar's point before its circle).
  std::vector<velm::NodePtr> _created_SEPSimple_nodes;

  // --- hooks
  // Called at the end of every load, inside the element's claim, once the data are stored and the
  // property nodes made; an error ends the load and undoes it. The base does nothing.
  virtual void onCSVloaded();
  // The nodes the element made, which it manages: the base gives a new list of the property nodes
  // (those still alive); a class adds its own to that list.
  virtual std::vector<velm::NodePtr> _created_nodes() const;

  // --- the definition file
  // The resource last loaded, none before the first load.
  const std::optional<std::string>& path() const;
  // Where row `index` of the plain table `table` stands, for the front of a message about it:
  // "res: a.crane.csv line 12: " (the resource alone when the line is not known, nothing when no
  // file is loaded).
  std::string where_row(const std::string& table, size_t index) const;
  // For the front of a message about the settings: "res: a.crane.csv: ", nothing when no file is
  // loaded.
  std::string where_settings() const;
  // For the front of a message about the setting `key`: "res: a.crane.csv line 5: " (the resource
  // alone when the file does not give the setting, nothing when no file is loaded).
  std::string where_setting(const std::string& key) const;
  // Loads the definition file `resource`, as described at the top; the same text reloads.
  void set_path(const std::string& resource);

  // The model-script lines that restore what this base holds, for the script variable `var`:
  // var.parent, var.position, var.rotation and var.fixed where they differ from a new node's, in
  // the axes of the parent a script can name, then var.path when a file is loaded. Joined by "\n";
  // empty when there is no line.
  std::string give_python_code_common(const std::string& var) const;

 protected:
  void _release_references() override;

 private:
  std::optional<std::string> path_;
};

namespace super_elements_common {
// Exposes SuperElementFrameBased to model scripts as velm_base_extensions.super_elements_common
// (idempotent).
void register_module();
}  // namespace super_elements_common

}  // namespace velm_base_extensions
