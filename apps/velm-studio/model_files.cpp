#include "apps/velm-studio/model_files.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <system_error>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "velm/core/errors.h"
#include "velm/scene/resources.h"
#include "velm/scene/visual.h"
#include "velm_base_extensions/super_elements_common.h"
#include "velm_rigging/nodes/hoist.h"
#include "velm_rigging/nodes/shackle.h"
#include "velm_rigging/strings/hang_line_node.h"

namespace velm::studio {

namespace {

namespace fs = std::filesystem;

// How long after a file was written its stamp stands for its bytes: longer than the step of the
// clock that file systems stamp files by, however coarse.
constexpr std::chrono::seconds kStampSettles{2};

// The file under a model's folder that a resource name stands for ("res: a/b.obj": a/b.obj); none
// for a name no folder holds (empty, absolute, with "..").
std::optional<fs::path> relative_of(const std::string& resource) {
  try {
    return resource_relative_path(resource).lexically_normal();
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace

// A file the scene's nodes name: a definition file, a hook model or a mesh.
struct ModelFiles::Named {
  std::string resource;
  fs::path relative;
  ModelFile::Kind kind;
};

namespace {

using Named = ModelFiles::Named;

// What the nodes of a class read: a definition file (a lifting beam's, a crane's), a hook model or
// a mesh, or none of them; and whether they take shackle kinds from the catalogue (shackles, and
// rigging strings for theirs).
struct ClassReads {
  enum class File : unsigned char { kNone, kDefinition, kHookModel, kMesh };
  File file = File::kNone;
  bool catalogue = false;
};

// What `node` reads, found by its class once a walk: a cast through the node kinds' virtual bases
// costs more than the rest of a walk of a large scene. Classes are told apart by their type_info's
// address (hashing its name would cost about what the casts do); a class with two of them is
// looked at twice.
ClassReads reads_of(const Node& node,
                    std::unordered_map<const std::type_info*, ClassReads>& classes) {
  auto [at, first] = classes.try_emplace(&typeid(node));
  if (first) {
    using File = ClassReads::File;
    if (dynamic_cast<const velm_base_extensions::SuperElementFrameBased*>(&node))
      at->second.file = File::kDefinition;
    else if (dynamic_cast<const velm_rigging::Hoist*>(&node))
      at->second.file = File::kHookModel;
    else if (dynamic_cast<const Visual*>(&node))
      at->second.file = File::kMesh;
    at->second.catalogue = dynamic_cast<const velm_rigging::Shackle*>(&node) ||
                           dynamic_cast<const velm_rigging::RiggingString*>(&node);
  }
  return at->second;
}

// The files the scene's nodes name, in scene order, each once: what a run of the model script
// reads (the definition files of cranes and lifting beams, hook models) and what its view draws
// (the meshes of visuals). A yard of many lifts names a few files many times: each name is looked
// at once.
std::vector<Named> named_files(const Scene& scene) {
  std::vector<Named> out;
  std::unordered_map<std::string, std::optional<size_t>> seen;  // name -> its file in `out`
  const auto add = [&](const std::string& resource, ModelFile::Kind kind) {
    auto [at, first] = seen.try_emplace(resource);
    if (first) {
      const std::optional<fs::path> relative = relative_of(resource);
      if (!relative) return;
      const auto known = std::find_if(out.begin(), out.end(),
                                      [&](const Named& n) { return n.relative == *relative; });
      if (known == out.end()) {
        at->second = out.size();
        out.push_back({resource, *relative, kind});
        return;
      }
      at->second = static_cast<size_t>(known - out.begin());
    }
    // A file that a node reads and a visual draws: without it the model does not run.
    if (at->second && kind == ModelFile::Kind::kInput) out[*at->second].kind = kind;
  };
  std::unordered_map<const std::type_info*, ClassReads> classes;
  for (const NodePtr& node : scene._nodes()) {
    if (!node || !node->is_alive()) continue;
    switch (reads_of(*node, classes).file) {
      case ClassReads::File::kDefinition:
        if (const auto& path =
                dynamic_cast<const velm_base_extensions::SuperElementFrameBased&>(*node).path())
          add(*path, ModelFile::Kind::kInput);
        break;
      case ClassReads::File::kHookModel:
        if (const auto& path = dynamic_cast<const velm_rigging::Hoist&>(*node).path())
          add(*path, ModelFile::Kind::kInput);
        break;
      case ClassReads::File::kMesh:
        add(dynamic_cast<const Visual&>(*node).path(), ModelFile::Kind::kMesh);
        break;
      case ClassReads::File::kNone:
        break;
    }
  }
  return out;
}

// Whether the model's shackles (its own, or those of its rigging strings) take their kinds from
// the catalogue: a model without them reads none.
bool uses_catalogue(const Scene& scene) {
  const std::vector<NodePtr>& nodes = scene._nodes();
  std::unordered_map<const std::type_info*, ClassReads> classes;
  return std::any_of(nodes.begin(), nodes.end(), [&](const NodePtr& node) {
    return node && node->is_alive() && reads_of(*node, classes).catalogue;
  });
}

// The whole file, or none where it can not be read.
std::optional<std::string> bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(bytes).str();
}

// A catalogue's bytes as the catalogue reads them: without the byte order mark of a spreadsheet.
std::string catalogue_bytes(std::string bytes) {
  if (bytes.starts_with("\xef\xbb\xbf")) bytes.erase(0, 3);
  return bytes;
}

std::vector<fs::path> canonical_roots(const std::vector<fs::path>& roots) {
  std::vector<fs::path> out;
  for (const fs::path& root : roots) {
    std::error_code error;
    if (fs::path canonical = fs::canonical(root, error); !error)
      out.push_back(std::move(canonical));
  }
  return out;
}

bool in_a_root(const fs::path& file, const std::vector<fs::path>& roots) {
  return std::any_of(roots.begin(), roots.end(),
                     [&](const fs::path& root) { return is_within(file, root); });
}

// The resources of a model in `folder`, as the saved file run there has them.
ResourceProvider resources_in(const Scene& scene, const std::string& folder) {
  ResourceProvider out(scene.resource_provider()->roots());
  out.set_model_dir(fs::path(folder));
  return out;
}

// Where the model's folder `canonical` holds a catalogue that the search found as `file`, through
// `link` if any: the link in the folder (a catalogue shared by several jobs, which a folder without
// that link lacks), named as it stands there, or else the file itself; none for a file the folder
// does not reach, or one of the program's own resources found as itself.
std::optional<fs::path> held_in_folder(const fs::path& file, const fs::path& link,
                                       const fs::path& canonical,
                                       const std::vector<fs::path>& roots) {
  if (!link.empty() && is_within(link, canonical)) return link.lexically_relative(canonical);
  if (in_a_root(file, roots) || !is_within(file, canonical)) return std::nullopt;
  return file.lexically_relative(canonical);
}

// The bytes of a file as the model's files know them: those of a held file read from the same
// file, where it still has the stamp it had then; else none.
const ModelFile* known_as_held(const fs::path& file, const std::optional<FileStamp>& stamp,
                               const std::vector<ModelFile>& held) {
  if (!stamp) return nullptr;
  const auto it = std::find_if(held.begin(), held.end(), [&](const ModelFile& f) {
    return f.stamp && f.file == file && *f.stamp == *stamp;
  });
  return it == held.end() ? nullptr : &*it;
}

// The catalogues of `folder` and the folders below it, in reading order, each with its bytes:
// those the program's own resources hold are the same wherever a model lies. A catalogue that is
// a file of `held` with the stamp it had then is not read again.
std::vector<ModelFile> folder_catalogues(const Scene& scene, const std::string& folder,
                                         const std::vector<ModelFile>& held) {
  std::error_code error;
  const fs::path canonical = fs::canonical(folder, error);
  if (error) return {};
  const std::vector<fs::path> roots = canonical_roots(scene.resource_provider()->roots());
  std::vector<ModelFile> out;
  for (const ResourceFile& file :
       resources_in(scene, folder).find_resource_files(velm_rigging::kCatalogueFileEnd)) {
    const std::optional<fs::path> held_there =
        held_in_folder(file.file, file.link, canonical, roots);
    if (!held_there) continue;
    const fs::path relative = *held_there;
    const std::optional<FileStamp> stamp = stamp_of(file.file);
    std::string bytes;
    if (const ModelFile* known = known_as_held(file.file, stamp, held)) {
      bytes = known->bytes;
    } else {
      // One that can not be read now is one the saved file does not read either.
      std::optional<std::string> read = bytes_of(file.file);
      if (!read) continue;
      bytes = catalogue_bytes(std::move(*read));
    }
    out.push_back({ModelFile::Kind::kCatalogue, "res: " + relative.generic_string(), relative,
                   folder, std::move(bytes), file.file, stamp});
  }
  return out;
}

}  // namespace

std::optional<FileStamp> stamp_of(const fs::path& file) {
  std::error_code error;
  FileStamp out;
  out.size = fs::file_size(file, error);
  if (error) return std::nullopt;
  out.modified = fs::last_write_time(file, error);
  if (error) return std::nullopt;
  // A file written within the last moments may be written again within the clock's step, at the
  // same size, and keep its stamp: its stamp stands for its bytes only once that time is past.
  if (out.modified > fs::file_time_type::clock::now() - kStampSettles) return std::nullopt;
  return out;
}

bool FolderComparison::reads_other_bytes() const {
  return !other.empty() || !own_catalogues.empty() ||
         std::any_of(lacking.begin(), lacking.end(),
                     [](const ModelFile& f) { return f.kind == ModelFile::Kind::kCatalogue; });
}

bool FolderComparison::lacks_an_input() const {
  return std::any_of(lacking.begin(), lacking.end(),
                     [](const ModelFile& f) { return f.kind == ModelFile::Kind::kInput; });
}

bool FolderComparison::catalogue_differs() const {
  const auto catalogue = [](const ModelFile& f) { return f.kind == ModelFile::Kind::kCatalogue; };
  return !own_catalogues.empty() || std::any_of(lacking.begin(), lacking.end(), catalogue) ||
         std::any_of(other.begin(), other.end(), catalogue);
}

bool FolderComparison::operator==(const FolderComparison& o) const {
  const auto resources = [](const std::vector<ModelFile>& files) {
    std::vector<std::string> out;
    for (const ModelFile& f : files) out.push_back(f.resource);
    return out;
  };
  return resources(lacking) == resources(o.lacking) && resources(other) == resources(o.other) &&
         own_catalogues == o.own_catalogues && found == o.found;
}

void ModelFiles::clear() {
  files_.clear();
  catalogue_held_ = false;
}

void ModelFiles::take_in(const Scene& scene, const std::string& folder) {
  take_in(scene, named_files(scene), folder);
}

FolderComparison ModelFiles::compare_with(const Scene& scene, const std::string& folder) {
  return compare_with(scene, named_files(scene), folder);
}

FolderComparison ModelFiles::take_in_and_compare(const Scene& scene, const std::string& folder) {
  const std::vector<Named> named = named_files(scene);
  take_in(scene, named, folder);
  return compare_with(scene, named, folder);
}

void ModelFiles::take_in(const Scene& scene, const std::vector<Named>& named_now,
                         const std::string& folder) {
  const ResourceProvider in_folder = resources_in(scene, folder);
  // A file that the program's own resources hold is found there first, wherever the model lies.
  const ResourceProvider own_resources(scene.resource_provider()->roots());
  const auto found = [](const ResourceProvider& resources,
                        const std::string& resource) -> std::optional<fs::path> {
    try {
      return resources.get_resource_path(resource);
    } catch (const Error&) {
      return std::nullopt;
    }
  };
  for (const Named& named : named_now) {
    if (std::any_of(files_.begin(), files_.end(), [&](const ModelFile& f) {
          return f.kind != ModelFile::Kind::kCatalogue && f.relative == named.relative;
        }))
      continue;
    if (found(own_resources, named.resource)) continue;
    const std::optional<fs::path> file = found(in_folder, named.resource);
    if (!file) continue;  // read nowhere: a visual without its mesh draws nothing
    // Taken before the bytes: a file written meanwhile is read again at the next comparison.
    const std::optional<FileStamp> stamp = stamp_of(*file);
    std::optional<std::string> bytes = bytes_of(*file);
    if (!bytes) continue;
    files_.push_back(
        {named.kind, named.resource, named.relative, folder, std::move(*bytes), *file, stamp});
  }

  if (catalogue_held_ || !uses_catalogue(scene)) return;
  std::shared_ptr<const velm_rigging::ShackleCatalogue> table;
  try {
    table = velm_rigging::Shackle::catalogue_for(scene);
  } catch (const Error&) {
    return;  // a catalogue that does not read made no shackle
  }
  // A table a program built reads no file: there is nothing to compare.
  if (!table || !table->files()) return;
  // A model without a folder reads the program's own catalogues alone.
  std::error_code error;
  const fs::path canonical = folder.empty() ? fs::path() : fs::canonical(folder, error);
  const std::vector<fs::path> roots = canonical_roots(scene.resource_provider()->roots());
  if (canonical.empty() || error) {
    catalogue_held_ = true;
    return;
  }
  // A catalogue read through a link in the folder counts as the link's.
  for (const velm_rigging::ShackleCatalogueFile& file : table->files()->read) {
    const std::optional<fs::path> held = held_in_folder(file.file, file.link, canonical, roots);
    if (!held) continue;
    const fs::path relative = *held;
    // The table was read some time ago: the file's stamp stands for the bytes the table read only
    // where it holds them still; else the next comparison reads it and finds it changed.
    std::optional<FileStamp> stamp = stamp_of(file.file);
    if (const std::optional<std::string> now = bytes_of(file.file);
        !now || catalogue_bytes(*now) != file.text)
      stamp.reset();
    files_.push_back({ModelFile::Kind::kCatalogue, "res: " + relative.generic_string(), relative,
                      folder, file.text, file.file, stamp});
  }
  catalogue_held_ = true;
}

FolderComparison ModelFiles::compare_with(const Scene& scene, const std::vector<Named>& named,
                                          const std::string& folder) {
  FolderComparison out;
  const ResourceProvider in_folder = resources_in(scene, folder);
  for (ModelFile& file : files_) {
    if (file.kind == ModelFile::Kind::kCatalogue) continue;
    if (std::none_of(named.begin(), named.end(),
                     [&](const Named& n) { return n.relative == file.relative; }))
      continue;  // no node reads it any more
    fs::path there;
    try {
      there = in_folder.get_resource_path(file.resource);
    } catch (const Error&) {
      out.lacking.push_back(file);
      continue;
    }
    const std::optional<FileStamp> stamp = stamp_of(there);
    if (stamp && file.stamp && there == file.file && *stamp == *file.stamp) continue;
    const std::optional<std::string> bytes = bytes_of(there);
    if (!bytes) {
      out.lacking.push_back(file);
    } else if (*bytes != file.bytes) {
      out.other.push_back(file);
      out.found.emplace_back(there, std::hash<std::string>{}(*bytes));
    } else if (there == file.file) {
      file.stamp = stamp;  // touched, not changed
    }
  }

  if (!catalogue_held_ || !uses_catalogue(scene)) return out;
  const std::vector<ModelFile> catalogues = folder_catalogues(scene, folder, files_);
  // The same bytes in the same order make the same table, whatever the files are called there (the
  // model's folder saved into the one above it reads its catalogue from a sub-folder).
  std::vector<const std::string*> held, there;
  for (const ModelFile& file : files_)
    if (file.kind == ModelFile::Kind::kCatalogue) held.push_back(&file.bytes);
  for (const ModelFile& catalogue : catalogues) there.push_back(&catalogue.bytes);
  if (std::equal(held.begin(), held.end(), there.begin(), there.end(),
                 [](const std::string* a, const std::string* b) { return *a == *b; })) {
    // What was read again holds what the model read: it need not be read again.
    for (ModelFile& file : files_)
      for (const ModelFile& catalogue : catalogues)
        if (file.kind == ModelFile::Kind::kCatalogue && file.file == catalogue.file)
          file.stamp = catalogue.stamp;
    return out;
  }
  for (const ModelFile& file : files_) {
    if (file.kind != ModelFile::Kind::kCatalogue) continue;
    const auto there = std::find_if(catalogues.begin(), catalogues.end(), [&](const ModelFile& c) {
      return c.relative == file.relative;
    });
    if (there == catalogues.end()) {
      out.lacking.push_back(file);
    } else if (there->bytes != file.bytes) {
      out.other.push_back(file);
    }
  }
  for (const ModelFile& catalogue : catalogues) {
    if (std::none_of(files_.begin(), files_.end(), [&](const ModelFile& f) {
          return f.kind == ModelFile::Kind::kCatalogue && f.relative == catalogue.relative;
        }))
      out.own_catalogues.push_back(catalogue.resource);
    out.found.emplace_back(catalogue.file, std::hash<std::string>{}(catalogue.bytes));
  }
  return out;
}

std::vector<fs::path> ModelFiles::to_watch(const std::string& folder) const {
  std::vector<fs::path> out;
  if (folder.empty()) return out;
  const auto add = [&out](fs::path path) {
    if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(std::move(path));
  };
  add(fs::path(folder));
  for (const ModelFile& file : files_) {
    const fs::path there = fs::path(folder) / file.relative;
    add(there.parent_path());
    std::error_code error;
    if (fs::exists(there, error)) add(there);
  }
  return out;
}

}  // namespace velm::studio
