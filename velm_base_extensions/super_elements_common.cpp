/*
 * Loads a super element's definition file into its tables, settings and property entries, and
 * exposes the element class to scripts. set_path resolves the resource, reads it under a size
 * limit, parses and checks it with read_definition_file and checks the new property node names,
 * all before any state changes. It then moves the old state aside, renames the old property nodes
 * out of the way, makes the new nodes and runs onCSVloaded. Any exception there deletes the new
 * nodes, restores the old names and puts the old state back; success deletes the old nodes. The
 * where_* helpers build message prefixes from path_ and the recorded lines.
 */
#include "velm_base_extensions/super_elements_common.h"

#include <fstream>
#include <mutex>
#include <unordered_set>

#include "velm/core/errors.h"
#include "velm/core/script_names.h"
#include "velm/core/text.h"
#include "velm/scene/scene.h"
#include "velm/scene/script_text.h"
#include "velm/script/interpreter.h"

namespace velm_base_extensions {

namespace fs = std::filesystem;

namespace {

constexpr const char* kModule = "velm_base_extensions.super_elements_common";

// Set-aside property nodes are renamed to this text followed by their name. The text holds no "/",
// so such a name never starts with "<element>/" and never takes the name of a new property node.
constexpr const char* kSetAsidePrefix = "(set aside) ";

// Message for a file over the limit, used both before and during the read.
std::string too_large(const std::string& resource) {
  return "Resource " + velm::repr_str(resource) + " is too large for a definition file";
}

// The whole file, refused beyond the size a model file may have.
std::string read_definition_text(const fs::path& file, const std::string& resource) {
  constexpr size_t kLimit = velm::kMaxScriptBytes;
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  // When file_size fails (ec set), this check and the reserve are skipped and the read loop alone
  // enforces the limit.
  if (!ec && size > kLimit) throw velm::ValueError(too_large(resource));
  std::ifstream in(file, std::ios::binary);
  if (!in)
    throw velm::FileNotFoundError("Resource " + velm::repr_str(resource) + " can not be read");
  std::string text;
  if (!ec) text.reserve(size);
  char buffer[1 << 16];
  // A short last read sets failbit but still reports its bytes in gcount, so the tail is appended.
  // For example, 70000 bytes are read as 65536 then 4464.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
    // The limit is checked after each chunk, so at most one chunk past it is held before the
    // throw.
    if (text.size() > kLimit) throw velm::ValueError(too_large(resource));  // it grew meanwhile
  }
  // bad() marks a real read error; the failbit and eofbit set at the end of a normal read are not
  // errors.
  if (in.bad())
    throw velm::FileNotFoundError("Resource " + velm::repr_str(resource) + " can not be read");
  return text;
}

// The names of the new property nodes must be free, or held by the element's own property nodes,
// which are set aside before the new ones are made; no two rows may make the same name.
void check_property_node_names(const velm::Scene& scene, const std::string& prefix,
                               const std::vector<velm::NodePtr>& own_nodes,
                               const DefinitionFile& file, const std::string& resource) {
  // Names held by the element's own live property nodes; those nodes are renamed aside before the
  // new ones are made.
  std::unordered_set<std::string> held;
  for (const velm::NodePtr& n : own_nodes)
    if (n && n->is_alive()) held.insert(n->name());
  std::unordered_set<std::string> taken;
  for (const auto& [table, rows] : file.property_rows)
    for (const PropertyRow& row : rows)
      for (const std::string& suffix : row.entry->node_names()) {
        const std::string name = prefix + suffix;
        const auto fail = [&](const std::string& message) {
          throw velm::ValueError(resource + " line " + std::to_string(row.line) + ": " + message);
        };
        // A name fails when an earlier row already made it, or when some node that is not the
        // element's own holds it. For example, element "crane" and suffix "hook" give
        // "crane/hook".
        if (!taken.insert(name).second || (!held.count(name) && scene.node_exists(name)))
          fail("the name " + velm::repr_str(name) + " is already in use");
        // The element's own names skip the scene's availability check, since their holders will
        // have stepped aside.
        if (!held.count(name)) {
          try {
            scene.assert_name_available(name);
          } catch (const velm::ValueError& e) {
            fail(e.message());
          }
        }
      }
}

bool ends_with(const std::string& text, const std::string& ending) {
  // The size test comes first so that the subtraction cannot wrap below zero.
  return text.size() >= ending.size() &&
         text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

}  // namespace

// --- declarations

const std::vector<std::string>& SuperElementFrameBased::data_table_names() const {
  // Default declarations are empty. Function-local statics keep the returned references valid for
  // the life of the program.
  static const std::vector<std::string> none;
  return none;
}

const velm::OrderedMap<std::vector<std::string>>& SuperElementFrameBased::data_table_columns()
    const {
  static const velm::OrderedMap<std::vector<std::string>> none;
  return none;
}

const velm::OrderedMap<SEPKind>& SuperElementFrameBased::su_property_tables() const {
  static const velm::OrderedMap<SEPKind> none;
  return none;
}

const velm::OrderedMap<std::string>& SuperElementFrameBased::expected_settings() const {
  static const velm::OrderedMap<std::string> none;
  return none;
}

const velm::OrderedMap<std::string>& SuperElementFrameBased::optional_settings() const {
  static const velm::OrderedMap<std::string> none;
  return none;
}

// --- hooks

void SuperElementFrameBased::onCSVloaded() {}

std::vector<velm::NodePtr> SuperElementFrameBased::_created_nodes() const {
  // _created_SEPSimple_nodes may still hold null or deleted nodes; only live ones are returned.
  std::vector<velm::NodePtr> out;
  out.reserve(_created_SEPSimple_nodes.size());
  for (const velm::NodePtr& n : _created_SEPSimple_nodes)
    if (n && n->is_alive()) out.push_back(n);
  return out;
}

void SuperElementFrameBased::_release_references() {
  // The element's own references are dropped before the Frame base releases its own.
  su_properties.clear();
  _created_SEPSimple_nodes.clear();
  Frame::_release_references();
}

// --- loading

const std::optional<std::string>& SuperElementFrameBased::path() const {
  check_alive();
  return path_;
}

std::string SuperElementFrameBased::where_row(const std::string& table, size_t index) const {
  if (!path_) return {};
  const std::vector<int>* lines = data_table_lines.find(table);
  if (!lines || index >= lines->size()) return *path_ + ": ";
  return *path_ + " line " + std::to_string((*lines)[index]) + ": ";
}

std::string SuperElementFrameBased::where_settings() const {
  return path_ ? *path_ + ": " : std::string();
}

std::string SuperElementFrameBased::where_setting(const std::string& key) const {
  if (!path_) return {};
  // A key the file did not give has no recorded line, so the prefix falls back to "R: ".
  const int* line = data_setting_lines.find(key);
  return line ? *path_ + " line " + std::to_string(*line) + ": " : where_settings();
}

void SuperElementFrameBased::set_path(const std::string& resource) {
  check_alive();
  _verify_change_allowed("path");
  velm::Scene& scene = this->scene();
  const std::string& class_name = class_info().name();

  // (1) to (3): resolve, check the name, read and check the whole file; nothing changes here.
  const fs::path file = scene.get_resource_path(resource);
  const std::string& ending = csv_extension();
  // The ending is checked before the file is read, so a wrong name costs no I/O.
  if (!ends_with(resource, ending))
    throw velm::ValueError(resource + " is not a definition file of " + class_name +
                           ": its name must end with " + velm::repr_str(ending));
  const std::string text = read_definition_text(file, resource);
  DefinitionFile definition =
      read_definition_file(text, resource,
                           {class_name, data_table_names(), su_property_tables(),
                            expected_settings(), optional_settings(), &data_table_columns()});
  const std::string prefix = name() + "/";
  // Every check up to here throws before any field or node is touched, so a bad file leaves the
  // element as it was.
  check_property_node_names(scene, prefix, _created_SEPSimple_nodes, definition, resource);

  const velm::NodePtr me = self();
  velm::ClaimManagement claim(scene, me);

  // What the element holds now, put back when the load fails.
  std::optional<std::string> previous_path = path_;
  // The fields are left moved-from until they are refilled below or restored in the catch block.
  auto previous_tables = std::move(data_tables);
  auto previous_lines = std::move(data_table_lines);
  auto previous_settings = std::move(data_settings);
  auto previous_setting_lines = std::move(data_setting_lines);
  auto previous_properties = std::move(su_properties);
  auto previous_nodes = std::move(_created_SEPSimple_nodes);

  struct SetAside {
    velm::NodePtr node;
    std::string name;
  };
  std::vector<SetAside> set_aside;
  std::vector<velm::NodePtr> made;
  try {
    // (4) The previous property nodes step aside under free names, so that the new ones can take
    // theirs; nothing is deleted before the hook has accepted the file.
    for (const velm::NodePtr& n : previous_nodes) {
      if (!n || !n->is_alive()) continue;
      const std::string old_name = n->name();
      n->set_name(scene.available_name_like(kSetAsidePrefix + old_name));
      // The original name is kept so the catch block can give it back.
      set_aside.push_back({n, old_name});
    }

    path_ = resource;
    data_tables = std::move(definition.tables);
    data_table_lines = std::move(definition.table_lines);
    data_settings = std::move(definition.settings);
    data_setting_lines = std::move(definition.setting_lines);
    // The field was moved from, so it is reset explicitly. set returns the new empty entry for the
    // table.
    su_properties = {};
    for (auto& [table, rows] : definition.property_rows) {
      std::vector<std::shared_ptr<SEPSimple>>& entries = su_properties.set(table, {});
      entries.reserve(rows.size());
      for (PropertyRow& row : rows) {
        const size_t first = made.size();
        // make_nodes appends this row's nodes to made. The range from first to the end of made is
        // exactly those nodes, and each gets the element as manager. made collects the nodes of
        // every row, so the catch block can delete them all.
        row.entry->make_nodes(scene, me, prefix, made);
        for (size_t i = first; i < made.size(); ++i) made[i]->set_manager(me);
        entries.push_back(std::move(row.entry));
      }
    }
    // This is a copy, not a move, because made is still needed if onCSVloaded throws.
    _created_SEPSimple_nodes = made;

    // (5)
    onCSVloaded();
  } catch (...) {
    // Undo, without letting a failure here hide the error that ended the load.
    try {
      // The new nodes are deleted first so that the names given back below are free again.
      scene._unmanage_and_delete(made);
    } catch (...) {
    }
    for (const SetAside& entry : set_aside) {
      try {
        if (entry.node->is_alive()) entry.node->set_name(entry.name);
      } catch (...) {
      }
    }
    // The fields are restored after the nodes, from the values saved before the swap.
    path_ = std::move(previous_path);
    data_tables = std::move(previous_tables);
    data_table_lines = std::move(previous_lines);
    data_settings = std::move(previous_settings);
    data_setting_lines = std::move(previous_setting_lines);
    su_properties = std::move(previous_properties);
    _created_SEPSimple_nodes = std::move(previous_nodes);
    throw;
  }

  // (6) The file is accepted: the previous nodes go, with what depends on them.
  std::vector<velm::NodePtr> previous;
  // Only nodes that were alive and renamed at step 4 are deleted.
  previous.reserve(set_aside.size());
  for (const SetAside& entry : set_aside) previous.push_back(entry.node);
  scene._unmanage_and_delete(previous);
  // Every live created node still without a manager gets the element again.
  for (const velm::NodePtr& n : _created_nodes())
    if (n && n->is_alive() && !n->manager()) n->set_manager(me);
}

// --- model script

std::string SuperElementFrameBased::give_python_code_common(const std::string& var) const {
  check_alive();
  const velm::NodePtr exported = parent_for_export();
  // By default the placement is relative to the parent. When the exported parent differs, it is
  // recomputed from both global poses.
  velm::Placement placement{position(), rotation()};
  if (exported != parent()) {
    // The real parent is a contact's frame, which a script does not name.
    placement =
        velm::placement_in(velm::global_pose_of(exported.get()), velm::global_pose_of(this));
  }
  // The comparison is exact; -0.0 equals 0.0 and so counts as zero.
  const auto is_zero = [](const velm::Vector3& v) { return (v.array() == 0.0).all(); };

  std::vector<std::string> lines;
  // Only values that differ from the defaults are written, in this order: parent, position,
  // rotation, fixed, path.
  if (exported) lines.push_back(var + ".parent = " + velm::py_text(exported->name()));
  if (!is_zero(placement.position))
    lines.push_back(var + ".position = " + velm::py_vector(placement.position));
  if (!is_zero(placement.rotation))
    lines.push_back(var + ".rotation = " + velm::py_vector(placement.rotation));
  if (fixed() != velm::kAllFixed) lines.push_back(var + ".fixed = " + velm::py_fixity(fixed()));
  if (path_) lines.push_back(var + ".path = " + velm::py_text(*path_));

  std::string out;
  // Lines are joined with "\n" and there is no trailing newline; no lines give an empty text.
  for (const std::string& line : lines) out += (out.empty() ? "" : "\n") + line;
  return out;
}

// --- reflection

namespace {

velm::Value text_list(const std::vector<std::string>& texts) {
  // Each text becomes a Value element of the list.
  velm::ValueList out(texts.begin(), texts.end());
  return velm::Value::list(std::move(out));
}

velm::Value text_dict(const velm::OrderedMap<std::string>& map) {
  velm::Value out = velm::Value::dict();
  for (const auto& [key, text] : map) out.as_dict().set(velm::Value(key), velm::Value(text));
  return out;
}

velm::Value entry_list(const std::vector<std::shared_ptr<SEPSimple>>& entries) {
  velm::ValueList out(entries.begin(), entries.end());
  return velm::Value::list(std::move(out));
}

}  // namespace

// Built once on the first call and shared afterwards. It derives from Frame's class info; only
// path can be written, and every other property is read-only.
const velm::ClassInfo& SuperElementFrameBased::static_class_info() {
  using T = SuperElementFrameBased;
  static const velm::ClassInfo info =
      velm::ClassBuilder<T>("SuperElementFrameBased", {&velm::Frame::static_class_info()})
          .property_fn(
              "path", [](T& n) { return n.path() ? velm::Value(*n.path()) : velm::Value(); },
              [](T& n, const velm::Value& v) {
                // A script assignment goes through set_path, so the same checks and rollback
                // apply.
                n.set_path(velm::from_value<std::string>(v, "path"));
              })
          .property_fn("csv_extension", [](T& n) { return velm::Value(n.csv_extension()); })
          .property_fn("data_table_names", [](T& n) { return text_list(n.data_table_names()); })
          .property_fn("su_property_tables",
                       [](T& n) {
                         velm::Value out = velm::Value::dict();
                         for (const auto& [table, kind] : n.su_property_tables())
                           out.as_dict().set(velm::Value(table),
                                             velm::class_value(property_class_info(kind)));
                         return out;
                       })
          .property_fn("expected_settings", [](T& n) { return text_dict(n.expected_settings()); })
          .property_fn("optional_settings", [](T& n) { return text_dict(n.optional_settings()); })
          .property_fn("data_tables",
                       [](T& n) {
                         velm::Value out = velm::Value::dict();
                         // A table the file lacks maps to an empty Value rather than an empty
                         // list; rows are copied into nested lists.
                         for (const auto& [table, rows] : n.data_tables) {
                           velm::Value value;
                           if (rows) {
                             velm::ValueList list;
                             list.reserve(rows->size());
                             for (const velm::ValueList& row : *rows)
                               list.push_back(velm::Value::list(row));
                             value = velm::Value::list(std::move(list));
                           }
                           out.as_dict().set(velm::Value(table), std::move(value));
                         }
                         return out;
                       })
          .property_fn("data_settings",
                       [](T& n) {
                         velm::Value out = velm::Value::dict();
                         for (const auto& [key, value] : n.data_settings)
                           out.as_dict().set(velm::Value(key), value);
                         return out;
                       })
          .property_fn("su_properties",
                       [](T& n) {
                         velm::Value out = velm::Value::dict();
                         for (const auto& [table, entries] : n.su_properties)
                           out.as_dict().set(velm::Value(table), entry_list(entries));
                         return out;
                       })
          .property_fn("_created_SEPSimple_nodes",
                       [](T& n) { return velm::to_value(n._created_SEPSimple_nodes); })
          .method("onCSVloaded", {},
                  [](T& n, const velm::BoundArgs&) {
                    n.onCSVloaded();
                    return velm::Value();
                  })
          .method("_created_nodes", {},
                  [](T& n, const velm::BoundArgs&) { return velm::to_value(n._created_nodes()); })
          .method("give_python_code_common", {"var"},
                  [](T& n, const velm::BoundArgs& a) {
                    return velm::Value(n.give_python_code_common(a.get<std::string>("var")));
                  })
          .build();
  return info;
}

namespace super_elements_common {

void register_module() {
  static std::once_flag once;
  // call_once registers the module only once, even when called from several threads. The property
  // module is registered first because su_property_tables refers to its classes.
  std::call_once(once, [] {
    super_elements_properties::register_module();
    velm::expose(kModule, "SuperElementFrameBased",
                 velm::class_value(SuperElementFrameBased::static_class_info()));
  });
}

}  // namespace super_elements_common

}  // namespace velm_base_extensions
