// Shackle: one catalogue shackle in a scene, and the shackle catalogue it is built from.
//
// The catalogue is read from every resource file whose name ends in "shackle_data.csv", the
// project's first, then those beside the model and in its sub-folders in the order of their paths
// (a link there to a file elsewhere read as that file), each file once by its own path: after a
// header row, one row per kind with description, WLL and MBL [t], weight [kg], pin and bow
// diameters, inside length and width [mm], visual and visual scale. Blank rows are skipped
// wherever they stand; the header is the first other row. The columns stand by position; the
// header's titles are read to refuse a file whose columns are not what they must be (a title that
// names another column, gives a unit that is not its column's or, where a unit stands, one the
// catalogue does not know; a first row of data or of other text, a second header, a row without a
// kind). A kind met again replaces the earlier row, so the user's rows replace the project's, and
// of several of the model's files the one whose path sorts last governs. What the read warns of
// (kinds and file names a reader would take for the catalogue's own, what the search passed over)
// the table keeps for a report's Warnings page. The catalogue is one immutable table, read at first
// use, read again for a model whose catalogue files differ from those read, and replaced whole by a
// re-read, so readers on other threads (the rigging-string edit window's solver) keep the table
// they took.
//
// A shackle is a rigid body whose mass, centre of gravity, inertia radii and geometry follow
// from its kind. It manages three hidden points with the circles `pin`, `bow` and `inside`, over
// which slings, grommets and other shackles are laid, and a visual. Its axes: origin at the pin
// centre, z from the pin towards the bow, pin and bow circles about y, the inside circle about x.
//
//   auto sh = velm_rigging::Shackle::create(*scene, "S1", "GP300");
//   sh->MBL();                  // 1500 [t]
//   sh->set_kind("GP400");      // mass, geometry and visual follow
//   velm_rigging::Shackle::shackle_kind_properties("GP800").pin_diameter;   // 208 [mm]
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velm/scene/bases.h"
#include "velm/scene/point.h"
#include "velm/scene/visual.h"
#include "velm_rigging/records/local_factors.h"
#include "velm_rigging/records/mixins.h"

namespace velm_rigging {

// One kind of the catalogue as a lookup gives it, in the catalogue's units.
struct ShackleKindProperties {
  std::string kind;            // as asked
  std::string description;     // without surrounding white space
  double WLL = 0.0;            // working load limit [t]
  double MBL = 0.0;            // minimum breaking load [t]
  double weight = 0.0;         // of one shackle [kg]
  double pin_diameter = 0.0;   // [mm]
  double bow_diameter = 0.0;   // diameter of the bow material [mm]
  double inside_length = 0.0;  // from the pin to the inside of the bow [mm]
  double inside_width = 0.0;   // inside width of the bow [mm]
  std::string visual;          // resource of the visual, as read
  double scale = 1.0;          // of the visual, on all three axes

  // The mapping scripts see: the eleven keys above, in this order.
  velm::Value to_value() const;
};

// Where a kind's row was read: the catalogue file, the row's number in it (a blank line counts as
// a row, as a spreadsheet numbers them), whether the file is one of the project's resources (not
// one from the model's folder or below it), and the symbolic link in the model's folder through
// which it was found (empty for none).
struct ShackleRowSource {
  std::string file;
  int row = 0;
  bool project = false;
  std::string link;
};

// A catalogue file as it was read: its path, its bytes and the symbolic link in a searched folder
// through which it was found (empty for none).
struct ShackleCatalogueFile {
  std::filesystem::path file;
  std::string text;
  std::filesystem::path link;
  bool operator==(const ShackleCatalogueFile&) const = default;
};

// What decides a table read from files: each catalogue file with its bytes, in reading order, and
// what the read named in a warning: the files whose names are nearly a catalogue's, which were
// not read, and what the search passed over.
struct ShackleCatalogueFiles {
  std::vector<ShackleCatalogueFile> read;
  std::vector<std::filesystem::path> not_read;
  std::vector<std::filesystem::path> passed_over;
  bool operator==(const ShackleCatalogueFiles&) const = default;
};

// The catalogue table: kinds in the order in which each was first met, each with the texts that
// follow it in its row (converted at every lookup) and where that row was read.
class ShackleCatalogue {
 public:
  const std::vector<std::string>& kinds() const { return kinds_; }
  // The texts after the kind, or null for a kind the table does not hold.
  const std::vector<std::string>* row(const std::string& kind) const;
  // Where the row of `kind` was read; null for a kind the table does not hold or whose row was
  // not read from a file.
  const ShackleRowSource* source(const std::string& kind) const;
  // The rows that the row of `kind` replaced, in reading order; empty for a kind met once.
  const std::vector<ShackleRowSource>& replaced(const std::string& kind) const;
  // A kind met again gets the new texts and source, adds the source it had to those it replaced,
  // and keeps its place. A changed table is no longer the one its files give: it forgets them.
  void set_row(const std::string& kind, std::vector<std::string> values,
               std::optional<ShackleRowSource> source = std::nullopt);
  // The files the table was read from; none for a table a program built or changed.
  const std::optional<ShackleCatalogueFiles>& files() const { return files_; }
  void set_files(ShackleCatalogueFiles files) { files_ = std::move(files); }
  // What reading the files warned of, each once, in the order warned, but the kinds that a later
  // row replaced (a report tells those of the kinds it checks in its own words): what a report
  // repeats on its Warnings page, where the user reads its verdict.
  const std::vector<std::string>& notes() const { return notes_; }
  void set_notes(std::vector<std::string> notes) { notes_ = std::move(notes); }

 private:
  struct Entry {
    std::vector<std::string> values;
    std::optional<ShackleRowSource> source;
    std::vector<ShackleRowSource> replaced;
  };
  std::vector<std::string> kinds_;
  std::unordered_map<std::string, Entry> rows_;
  std::optional<ShackleCatalogueFiles> files_;
  std::vector<std::string> notes_;
};

class Shackle : public velm::RigidBodyContainerMassReadOnly, public HasPoslist {
 public:
  static constexpr const char* kDefaultKind = "GP800";

  Shackle() = default;
  static const velm::ClassInfo& static_class_info();
  const velm::ClassInfo& class_info() const override { return static_class_info(); }

  // A new shackle of `kind`. Reads the catalogue first (with this scene) when it is unread. An
  // unknown kind or a failing read creates nothing; a step that fails later takes out what was
  // made, and the name is free again.
  static std::shared_ptr<Shackle> create(velm::Scene& scene, const std::string& name,
                                         const std::string& kind = kDefaultKind);

  // --- the catalogue
  // The table, or null while it is unread.
  static std::shared_ptr<const ShackleCatalogue> data();
  // Replaces the table whole (null: unread again, so that the next use reads it).
  static void set_data(std::shared_ptr<const ShackleCatalogue> table);
  // Reads every catalogue file that the scene's resources list into a new table and, when all
  // were read, makes it the table. Without a scene a new one lends its resources (with a
  // warning). A missing file or a format error is logged and passes on; the table is unchanged.
  static void _read_shackle_data(const velm::Scene* scene = nullptr);
  // The table, read first when it is unread: from the files use_catalogue_of listed for this
  // scene's resources, or else from the files they list now. What a new shackle and a new rigging
  // string call before their first lookup.
  static std::shared_ptr<const ShackleCatalogue> catalogue_for(const velm::Scene& scene);
  // Makes the catalogue the one of the files that the scene's resources list: when they differ
  // from the files the table was read from (another file, or one whose bytes changed since), the
  // table is unread again, and the next use reads the files listed now (a use without a scene
  // too), so that each model is checked against its own catalogue. Parses nothing itself: a model
  // that builds no shackle is not stopped by a catalogue beside it. The programs call it before a
  // model runs (each `velm` run, the studio's New and Open), the rigging-string edit window for
  // its rig's scene.
  //
  // The table and whether it is unread, and for which files, are one state, switched in one step
  // by this call, by set_data, by an explicit read and by the read at the first use. A read at a
  // use makes its table the table only when the state is still the one it started from: a later
  // call of this function, on any thread, is not undone by a read that ends after it. A reader
  // keeps the table it took, whole, whatever replaces it.
  static void use_catalogue_of(const velm::Scene& scene);
  // The kinds in table order; reads the catalogue first when it is unread.
  static std::vector<std::string> defined_kinds();
  // The row of `kind`, converted; reads the catalogue first when it is unread. ValueError for an
  // unknown kind (after logging the known ones and naming those that differ from it only by white
  // space or case), and, naming the file and the row, for a row that lacks a value, a value that
  // is no number, a pin or bow diameter or inside length or width that is not larger than 0, a
  // WLL or MBL of a file not within 0.01 to 1e5 t (of a row a program set: not larger than 0, or
  // no finite force in kN), a weight beyond 1e6 kg and a size beyond 1e5 mm: no shackle is built
  // or checked from an impossible row.
  static ShackleKindProperties shackle_kind_properties(const std::string& kind);

  // --- the node
  const std::string& kind() const;
  // Applies the kind's mass, centre of gravity, inertia radii, circles and visual, then passes
  // the kind to the rigging-string item behind the shackle. Allowed also while managed. Refused
  // as the lookup refuses; a change that fails part-way is undone.
  void set_kind(const std::string& kind);

  // The equipment id, or the node's name when the id is empty.
  std::string label() const override;
  // The catalogue description of the kind.
  std::string item_description() const override;
  // "Shackle" and the kind: "Shackle GP55".
  std::string item_kind() const override;
  // The shackle's own mass [t].
  double poslist_mass() const override;
  ShackleKindProperties shackle_data_dict() const;
  double MBL() const;  // [t]
  // The largest force through the shackle [kN]: its own connection and applied forces and those
  // of its direct children (frames by their connection force, points by their applied force).
  double load() const;

  // Whether the host skips its change check for the shackle: it has no manager, or an unmanaged
  // rigging string manages it.
  bool _managed_by_None_or_unmanaged_RiggingString() const;
  // {"EditShackle"} for a free shackle, one an unmanaged rigging string manages, or one held by
  // a geometric contact that has no manager or that a rigging string manages; none otherwise.
  std::optional<std::vector<std::string>> _editor_widget_types_when_managed() const override;
  // The panels of rigid bodies are not shown for shackles.
  std::vector<std::string> _suppressed_node_editors() const override;
  // The centre of the inside circle (both arguments are ignored).
  velm::Vector3 get_annotation_position(const velm::Value& position3d,
                                        const velm::Value& position1f) const override;

  std::string give_python_code() const override;

  // The two candidates of the allowed load of the rigging analysis's last code check; never saved.
  std::optional<ShackleLocalFactors> _local_factors;

  // The managed nodes, in creation order (so also in _nodes).
  std::shared_ptr<velm::Point> pin_point;
  std::shared_ptr<velm::Circle> pin;
  std::shared_ptr<velm::Point> bow_point;
  std::shared_ptr<velm::Circle> bow;
  std::shared_ptr<velm::Point> inside_point;
  std::shared_ptr<velm::Circle> inside;
  std::shared_ptr<velm::Visual> visual_node;

 protected:
  void _release_references() override;

 private:
  struct Shape;
  Shape current_shape() const;
  void write_shape(const Shape& shape);
  void apply_kind(const ShackleKindProperties& values);

  std::string _kind;
  std::string _label;
};

// The end of the name of every file that the models read as a shackle catalogue, and whether a
// file's name ends so.
inline constexpr const char* kCatalogueFileEnd = "shackle_data.csv";
bool is_catalogue_file(const std::filesystem::path& file);

// Whether a text opens as a shackle catalogue does, whatever its file's name: its first row that
// is not blank (after a byte-order mark, blank lines and rows of empty cells, which the catalogue
// skips) holds a catalogue's titles, "Type,Desc,SWL (te),...". Only that row is read.
bool opens_with_catalogue_titles(std::string_view text);

// Refuses, with a ValueError that says why, an output whose file name ends in "shackle_data.csv",
// also one that a symbolic link leads to: the models in its folder and in the folders above it
// would read it as a shackle catalogue. Every program calls it before it writes a file the user
// named.
void refuse_catalogue_named_output(const std::string& path);

namespace shackle {
// Loads the identity mix-in, registers Shackle for model scripts and its icon (idempotent).
void register_module();
}  // namespace shackle

}  // namespace velm_rigging
