#include "apps/velm-studio/model_files.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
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

// A file the scene's nodes name: a definition file, a hook model or a mesh.
struct Named {
  std::string resource;
  fs::path relative;
  ModelFile::Kind kind;
};

// The file under a model's folder that a resource name stands for ("res: a/b.obj": a/b.obj); none
// for a name no folder holds (empty, absolute, with "..").
std::optional<fs::path> relative_of(const std::string& resource) {
  try {
    return resource_relative_path(resource).lexically_normal();
  } catch (const Error&) {
    return std::nullopt;
  }
}

// The files the scene's nodes name, in scene order, each once: what a run of the model script
// reads (the definition files of cranes and lifting beams, hook models) and what its view draws
// (the meshes of visuals).
std::vector<Named> named_files(const Scene& scene) {
  std::vector<Named> out;
  const auto add = [&](const std::string& resource, ModelFile::Kind kind) {
    const std::optional<fs::path> relative = relative_of(resource);
    if (!relative) return;
    const auto known = std::find_if(out.begin(), out.end(),
                                    [&](const Named& n) { return n.relative == *relative; });
    if (known == out.end()) {
      out.push_back({resource, *relative, kind});
    } else if (kind == ModelFile::Kind::kInput) {
      // A file that a node reads and a visual draws: without it the model does not run.
      known->kind = kind;
    }
  };
  for (const NodePtr& node : scene._nodes()) {
    if (!node || !node->is_alive()) continue;
    if (const auto* element =
            dynamic_cast<const velm_base_extensions::SuperElementFrameBased*>(node.get())) {
      if (element->path()) add(*element->path(), ModelFile::Kind::kInput);
    } else if (const auto* hoist = dynamic_cast<const velm_rigging::Hoist*>(node.get())) {
      if (hoist->path()) add(*hoist->path(), ModelFile::Kind::kInput);
    } else if (const auto* visual = dynamic_cast<const Visual*>(node.get())) {
      add(visual->path(), ModelFile::Kind::kMesh);
    }
  }
  return out;
}

// Whether the model's shackles (its own, or those of its rigging strings) take their kinds from
// the catalogue: a model without them reads none.
bool uses_catalogue(const Scene& scene) {
  return !scene.nodes_of_type<velm_rigging::Shackle>().empty() ||
         !scene.nodes_of_type<velm_rigging::RiggingString>().empty();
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

// The catalogues of `folder` and the folders below it, in reading order, each with its bytes:
// those the program's own resources hold are the same wherever a model lies.
std::vector<ModelFile> folder_catalogues(const Scene& scene, const std::string& folder) {
  std::error_code error;
  const fs::path canonical = fs::canonical(folder, error);
  if (error) return {};
  const std::vector<fs::path> roots = canonical_roots(scene.resource_provider()->roots());
  std::vector<ModelFile> out;
  for (const ResourceFile& file :
       resources_in(scene, folder).find_resource_files(velm_rigging::kCatalogueFileEnd)) {
    const std::optional<fs::path> held = held_in_folder(file.file, file.link, canonical, roots);
    if (!held) continue;
    const fs::path relative = *held;
    // One that can not be read now is one the saved file does not read either.
    std::optional<std::string> bytes = bytes_of(file.file);
    if (!bytes) continue;
    out.push_back({ModelFile::Kind::kCatalogue, "res: " + relative.generic_string(), relative,
                   folder, catalogue_bytes(std::move(*bytes))});
  }
  return out;
}

}  // namespace

bool FolderComparison::reads_other_bytes() const {
  return !other.empty() || !own_catalogues.empty() ||
         std::any_of(lacking.begin(), lacking.end(),
                     [](const ModelFile& f) { return f.kind == ModelFile::Kind::kCatalogue; });
}

bool FolderComparison::lacks_an_input() const {
  return std::any_of(lacking.begin(), lacking.end(),
                     [](const ModelFile& f) { return f.kind == ModelFile::Kind::kInput; });
}

void ModelFiles::clear() {
  files_.clear();
  catalogue_held_ = false;
}

void ModelFiles::take_in(const Scene& scene, const std::string& folder) {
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
  for (const Named& named : named_files(scene)) {
    if (std::any_of(files_.begin(), files_.end(), [&](const ModelFile& f) {
          return f.kind != ModelFile::Kind::kCatalogue && f.relative == named.relative;
        }))
      continue;
    if (found(own_resources, named.resource)) continue;
    const std::optional<fs::path> file = found(in_folder, named.resource);
    if (!file) continue;  // read nowhere: a visual without its mesh draws nothing
    std::optional<std::string> bytes = bytes_of(*file);
    if (!bytes) continue;
    files_.push_back({named.kind, named.resource, named.relative, folder, std::move(*bytes)});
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
    files_.push_back({ModelFile::Kind::kCatalogue, "res: " + relative.generic_string(), relative,
                      folder, file.text});
  }
  catalogue_held_ = true;
}

FolderComparison ModelFiles::compare_with(const Scene& scene, const std::string& folder) const {
  FolderComparison out;
  const std::vector<Named> named = named_files(scene);
  const ResourceProvider in_folder = resources_in(scene, folder);
  for (const ModelFile& file : files_) {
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
    const std::optional<std::string> bytes = bytes_of(there);
    if (!bytes) {
      out.lacking.push_back(file);
    } else if (*bytes != file.bytes) {
      out.other.push_back(file);
    }
  }

  if (!catalogue_held_ || !uses_catalogue(scene)) return out;
  const std::vector<ModelFile> catalogues = folder_catalogues(scene, folder);
  // The same bytes in the same order make the same table, whatever the files are called there (the
  // model's folder saved into the one above it reads its catalogue from a sub-folder).
  std::vector<const std::string*> held, there;
  for (const ModelFile& file : files_)
    if (file.kind == ModelFile::Kind::kCatalogue) held.push_back(&file.bytes);
  for (const ModelFile& catalogue : catalogues) there.push_back(&catalogue.bytes);
  if (std::equal(held.begin(), held.end(), there.begin(), there.end(),
                 [](const std::string* a, const std::string* b) { return *a == *b; }))
    return out;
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
  for (const ModelFile& catalogue : catalogues)
    if (std::none_of(files_.begin(), files_.end(), [&](const ModelFile& f) {
          return f.kind == ModelFile::Kind::kCatalogue && f.relative == catalogue.relative;
        }))
      out.own_catalogues.push_back(catalogue.resource);
  return out;
}

}  // namespace velm::studio
