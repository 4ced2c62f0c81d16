// Resources: files that models name as "res: name" (visuals, hook models, definition files), looked
// up in an ordered list of roots: the project's resources/ folder, then the folder of the model
// being run. Nothing given by a script or a data file resolves outside the roots: absolute paths
// and ".." are refused, and a link to a folder that leads out of its root is not followed. A file
// that is a symbolic link in a folder of a root is found as the file it leads to, wherever that
// lies (a definition file, hook model or catalogue shared by several jobs): the user put it there.
//
//   ResourceProvider rp;                           // the project's resources/ folder
//   rp.set_model_dir("examples");                  // the folder of the model being run
//   std::filesystem::path p = rp.get_resource_path("res: cube.obj");
//   rp.get_resource_list("hoist.velm", /*include_current_dir=*/false, /*include_subdirs=*/true);
//   rp.files_found();  // every file found so far: what an output must not replace
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velm {

// A file found for a resource: the name it was asked for or listed by ("res: a.crane.csv"), the
// file, and the symbolic link it was found through.
struct ResourceFile {
  std::string resource;
  std::filesystem::path file;  // canonical
  std::filesystem::path
      link;  // where the resource's name stands, a link; empty for the file itself
};

// What a search saw beside the files it found: files named nearly as it looked for, which its
// caller does not read but can name, and what it could not look into.
struct ResourceSearchNotes {
  // Files whose names end with the pattern only when case is ignored ("Shackle_Data.csv" for
  // "shackle_data.csv").
  std::vector<ResourceFile> other_case;
  // Files whose names hold the pattern's letters, in any case, with other signs between or
  // around them ("shackle data.csv", "shackle_data (1).csv", "shackle_data.csv.txt").
  std::vector<ResourceFile> near_names;
  // The lock files that a spreadsheet keeps beside a file it has open, named as the pattern asks
  // or nearly so ("~$shackle_data.csv", ".~lock.shackle_data.csv#"): never the file they name.
  std::vector<std::filesystem::path> lock_files;
  // What the search passed over, each with why: links named as the pattern asks that lead to no
  // file, links to folders out of the roots (not followed), and sub-folders that could not be
  // read (not listed, or listed but not entered).
  std::vector<std::pair<std::filesystem::path, std::string>> passed_over;
};

// Whether `path` lies inside `root` (or is it): the root's parts begin the path's. Both canonical.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& root);

class ResourceProvider {
 public:
  // Starts with the project's resources folder (VELM_DEFAULT_RESOURCE_DIR) as its one root.
  ResourceProvider();
  explicit ResourceProvider(std::vector<std::filesystem::path> roots);
  // A copy has the same roots, model folder and files found.
  ResourceProvider(const ResourceProvider& other);
  ResourceProvider& operator=(const ResourceProvider& other);

  // The fixed roots, in lookup order.
  const std::vector<std::filesystem::path>& roots() const { return roots_; }
  // The folder of the model being run: looked up after the roots ("the current folder").
  void set_model_dir(std::optional<std::filesystem::path> dir);

  // The file of a resource ("res: a/b.obj" or "a/b.obj"); FileNotFoundError when no root holds it
  // (its hint names the folders looked in, and a link on the way that leads to no file or to a
  // folder out of its root), ValueError for an absolute path or "..".
  std::filesystem::path get_resource_path(const std::string& resource) const;
  // "res: " names of the files whose names end with `pattern`: roots in their order, names sorted
  // within a root, each the path under its root with "/". Spreadsheets' lock files are left out.
  std::vector<std::string> get_resource_list(const std::string& pattern,
                                             bool include_current_dir = true,
                                             bool include_subdirs = true) const;

  // The files whose names end with `pattern`, in get_resource_list's order, each by its own file:
  // a name that two roots hold is two files, read apart (get_resource_path of the name would find
  // the first root's twice). What two roots reach where it stands (a model folder inside the
  // resources) is listed once, where it is first met; a link to a file met before is listed at its
  // own place too, which decides where its rows count. Each counts as found (files_found). The
  // caller reads the files itself. A link to a folder is not followed, so that the walk never
  // leaves its roots nor goes round a loop. Given `notes`, the same walk puts there, in the same
  // order, the files named nearly so and what it passed over, which the caller can name.
  std::vector<ResourceFile> find_resource_files(const std::string& pattern,
                                                bool include_current_dir = true,
                                                bool include_subdirs = true,
                                                ResourceSearchNotes* notes = nullptr) const;

  // Every file get_resource_path has found, once each, in the order first found: the definition
  // files, catalogues, hook models and meshes that the models run with this provider read. The
  // programs refuse to write an output over one of them. Safe to call from any thread, as
  // get_resource_path is.
  std::vector<ResourceFile> files_found() const;

 private:
  std::vector<std::filesystem::path> search_roots(bool include_current_dir) const;
  // The files of the listing, as "res: " names with their canonical files and links; given
  // `notes`, what find_resource_files notes.
  std::vector<ResourceFile> list_files(const std::string& pattern, bool include_current_dir,
                                       bool include_subdirs,
                                       ResourceSearchNotes* notes = nullptr) const;
  void add_found(const std::string& resource, const std::filesystem::path& file) const;

  struct Found {
    std::mutex mutex;
    std::vector<ResourceFile> files;
  };

  std::vector<std::filesystem::path> roots_;
  std::optional<std::filesystem::path> model_dir_;
  std::unique_ptr<Found> found_ = std::make_unique<Found>();
};

// The relative path that a resource name stands for ("res: a/b.obj" -> "a/b.obj"); ValueError for
// an empty name, an absolute path or "..". Used to check names before anything is read.
std::filesystem::path resource_relative_path(const std::string& resource);

}  // namespace velm
