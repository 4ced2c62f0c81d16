// The files a model read through its folder, each with the bytes it read: the definition files of
// its cranes and lifting beams, its hook models, the meshes of its visuals and the shackle
// catalogues of its folder. A model saved into a folder reads that folder's files when it runs
// again; comparing them with these tells what the saved file lacks and where it reads other bytes
// than the model shown, whichever folder the model read them from.
//
//   ModelFiles files;
//   files.take_in(scene, "/work/lift");                 // after the model ran there
//   const FolderComparison c = files.compare_with(scene, "/work/copy");
//   if (c.reads_other_bytes()) ...                      // the saved file makes another lift
//
// Files in the program's own resource folders are left out: a model finds them wherever it lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velm/scene/scene.h"

namespace velm::studio {

// The size and the modification time of a file: a file whose both stay as they were is taken to
// hold the bytes it held, without being read again (a large mesh is not read at every solve).
struct FileStamp {
  std::uintmax_t size = 0;
  std::filesystem::file_time_type modified;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of a file as it is now; none where it is not there or can not be looked at, or was
// written within the last two seconds (written again within the file system's clock step, at the
// same size, it would keep the stamp).
std::optional<FileStamp> stamp_of(const std::filesystem::path& file);

// A file the model read, as it read it.
struct ModelFile {
  enum class Kind {
    kInput,      // a definition file or hook model: read when its node is made
    kMesh,       // the mesh of a visual: read where the model is drawn
    kCatalogue,  // a shackle catalogue of the model's folder or a folder below it
  };
  Kind kind = Kind::kInput;
  std::string resource;            // the name a model asks for: "res: bar.crossyoke.csv"
  std::filesystem::path relative;  // the file under the model's folder
  std::string folder;              // the model's folder it was read from, as the studio names it
  std::string bytes;               // what the model read (a catalogue without its byte order mark)
  std::filesystem::path file;      // the file it was read from, as the search found it
  // The stamp `file` had when it was last known to hold `bytes`; none when it is not known.
  std::optional<FileStamp> stamp;
};

// How a folder stands against the files a model read: the model's files it lacks, those it holds
// with other bytes, and the catalogues of its own that the model did not read, each in the order
// the model read them (its own catalogues in the order they are read).
struct FolderComparison {
  std::vector<ModelFile> lacking;
  std::vector<ModelFile> other;
  std::vector<std::string> own_catalogues;  // "res: sub/shackle_data.csv"
  // The files of the folder that differ (those of `other`, then the folder's catalogues where they
  // differ), each with a hash of the bytes the comparison found there.
  std::vector<std::pair<std::filesystem::path, std::size_t>> found;

  bool empty() const { return lacking.empty() && other.empty() && own_catalogues.empty(); }
  // Whether the saved file, run in the folder, makes another lift than the model shown: a file
  // with other bytes, or another shackle catalogue.
  bool reads_other_bytes() const;
  // Whether the saved file can not run there: a definition file or hook model is missing.
  bool lacks_an_input() const;
  // Whether the comparison finds nothing that another did not find: the same files lacking, the
  // same differing, as they stood then.
  bool operator==(const FolderComparison& other) const;
  // Whether the folder's shackle catalogues are not those the model read.
  bool catalogue_differs() const;
};

class ModelFiles {
 public:
  // Forgets every file: a new model has read none.
  void clear();
  // Takes in, with their bytes as they are now, the files that the scene's nodes name and that it
  // finds through the model's folder `folder` and does not hold yet: the definition files, hook
  // models and meshes, and its catalogues once the model has a shackle or rigging string. Files
  // held stay as they were read. Called right after the model ran (an open, a model read again)
  // and before a save, when nodes made since have read theirs from the same folder. `folder` is
  // empty for a model that has none yet: it reads the program's own resources alone.
  void take_in(const Scene& scene, const std::string& folder);
  // The scene's files that the files held tell apart in `folder`: what a run of the saved file
  // there would read otherwise. Only the files the scene's nodes still name count. A file is read
  // only where its size or modification time differ from those it had when it was last known to
  // hold what the model read (and then learnt anew where it still does).
  FolderComparison compare_with(const Scene& scene, const std::string& folder);
  // take_in, then compare_with, the scene's nodes read once: before each solve, report and save.
  FolderComparison take_in_and_compare(const Scene& scene, const std::string& folder);
  // The files and folders to watch for a change of what the comparison with `folder` finds: the
  // folder, and each file held as the folder has it, with the folder that holds it.
  std::vector<std::filesystem::path> to_watch(const std::string& folder) const;

  // A file the scene's nodes name.
  struct Named;

 private:
  void take_in(const Scene& scene, const std::vector<Named>& named, const std::string& folder);
  FolderComparison compare_with(const Scene& scene, const std::vector<Named>& named,
                                const std::string& folder);

  std::vector<ModelFile> files_;
  // Whether the catalogues of the model's folder were taken in (maybe none).
  bool catalogue_held_ = false;
};

}  // namespace velm::studio
