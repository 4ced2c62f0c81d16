#include "velm/scene/resources.h"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "velm/core/errors.h"
#include "velm/core/text.h"

namespace velm {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "res:";

// The canonical path of an existing regular file under `root`, or none when it is missing, not a
// regular file or leads out of the root through a symbolic link.
std::optional<fs::path> file_within(const fs::path& root, const fs::path& relative) {
  std::error_code ec;
  const fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  const fs::path candidate = fs::canonical(canonical_root / relative, ec);
  if (ec || !is_within(candidate, canonical_root)) return std::nullopt;
  if (!fs::is_regular_file(candidate, ec) || ec) return std::nullopt;
  return candidate;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// The ASCII letters of a file's name, in lower case: "shackledatacsv" of "Shackle data (1).csv".
std::string letters_of(std::string_view name) {
  std::string out;
  for (const char c : name)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
      out += static_cast<char>(c >= 'a' ? c : c + ('a' - 'A'));
  return out;
}

}  // namespace

bool is_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

fs::path resource_relative_path(const std::string& resource) {
  std::string_view name = resource;
  if (name.substr(0, kPrefix.size()) == kPrefix) {
    name.remove_prefix(kPrefix.size());
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  }
  if (name.empty()) throw ValueError("Resource name is empty: " + repr_str(resource));
  const fs::path path{std::string(name)};
  if (path.is_absolute() || path.has_root_name() || path.has_root_directory() ||
      name.front() == '/' || name.front() == '\\')
    throw ValueError("Resource " + repr_str(resource) +
                     " is an absolute path; name a file under the resource folders");
  for (const auto& part : path)
    if (part == "..")
      throw ValueError("Resource " + repr_str(resource) + " may not contain \"..\"");
  return path;
}

ResourceProvider::ResourceProvider() : roots_{fs::path(VELM_DEFAULT_RESOURCE_DIR)} {}

ResourceProvider::ResourceProvider(std::vector<fs::path> roots) : roots_(std::move(roots)) {}

ResourceProvider::ResourceProvider(const ResourceProvider& other)
    : roots_(other.roots_), model_dir_(other.model_dir_) {
  found_->files = other.files_found();
}

ResourceProvider& ResourceProvider::operator=(const ResourceProvider& other) {
  if (this == &other) return *this;
  roots_ = other.roots_;
  model_dir_ = other.model_dir_;
  std::vector<ResourceFile> files = other.files_found();
  const std::lock_guard<std::mutex> lock(found_->mutex);
  found_->files = std::move(files);
  return *this;
}

void ResourceProvider::set_model_dir(std::optional<fs::path> dir) {
  model_dir_ = std::move(dir);
}

std::vector<fs::path> ResourceProvider::search_roots(bool include_current_dir) const {
  std::vector<fs::path> out = roots_;
  if (include_current_dir && model_dir_) out.push_back(*model_dir_);
  return out;
}

void ResourceProvider::add_found(const std::string& resource, const fs::path& file) const {
  const std::lock_guard<std::mutex> lock(found_->mutex);
  std::vector<ResourceFile>& files = found_->files;
  if (std::none_of(files.begin(), files.end(),
                   [&](const ResourceFile& f) { return f.file == file; }))
    files.push_back({resource, file});
}

fs::path ResourceProvider::get_resource_path(const std::string& resource) const {
  const fs::path relative = resource_relative_path(resource);
  for (const auto& root : search_roots(true)) {
    if (auto found = file_within(root, relative)) {
      add_found(resource, *found);
      return *found;
    }
  }
  // Where it was looked for: the user puts the file in one of those folders.
  std::string where = hint_line("looked for ") + repr_str(relative.generic_string()) + " in ";
  for (size_t i = 0; i < roots_.size(); ++i)
    where += (i ? ", " : "") + repr_str(roots_[i].string());
  where += model_dir_ ? " and in the model's folder, " + repr_str(model_dir_->string())
                      : " (only a model read from a file has a folder of its own to look in)";
  throw FileNotFoundError("Resource " + repr_str(resource) + " not found" + where);
}

std::vector<ResourceFile> ResourceProvider::files_found() const {
  const std::lock_guard<std::mutex> lock(found_->mutex);
  return found_->files;
}

std::vector<ResourceFile> ResourceProvider::list_files(const std::string& pattern,
                                                       bool include_current_dir,
                                                       bool include_subdirs,
                                                       std::vector<fs::path>* links,
                                                       ResourceSearchNotes* notes) const {
  const auto by_name = [](const ResourceFile& a, const ResourceFile& b) {
    return a.resource < b.resource;
  };
  const std::string pattern_letters = letters_of(pattern);
  std::vector<ResourceFile> out;
  for (const auto& root : search_roots(include_current_dir)) {
    std::error_code ec;
    const fs::path canonical_root = fs::canonical(root, ec);
    if (ec || !fs::is_directory(canonical_root, ec)) continue;
    std::vector<ResourceFile> found;
    std::vector<std::pair<std::string, fs::path>> found_links;  // resource, link
    std::vector<ResourceFile> found_other_case;
    std::vector<ResourceFile> found_near;
    const auto consider = [&](const fs::directory_entry& entry) {
      const std::string file = entry.path().filename().string();
      std::vector<ResourceFile>* into = nullptr;
      if (file.ends_with(pattern))
        into = &found;
      else if (!notes)
        return;
      else if (file.size() >= pattern.size() &&
               equal_ignoring_ascii_case(
                   std::string_view(file).substr(file.size() - pattern.size()), pattern))
        into = &found_other_case;
      else if (file.size() >= pattern_letters.size() &&
               letters_of(file).find(pattern_letters) != std::string::npos)
        into = &found_near;
      else
        return;
      const fs::path relative = entry.path().lexically_relative(canonical_root);
      const std::string resource = "res: " + relative.generic_string();
      std::error_code link_error;
      const bool link = entry.is_symlink(link_error);
      std::optional<fs::path> found_file = file_within(canonical_root, relative);
      if (!found_file && links && link) {
        // A link the user put in the folder, to a file wherever it lies. One that can not be
        // followed for another reason than that it leads nowhere (a folder on its way that may
        // not be read) is found as itself: its reader fails on it, as on a file it may not read.
        std::error_code target_error;
        const fs::path target = fs::canonical(entry.path(), target_error);
        if (!target_error && fs::is_regular_file(target, target_error) && !target_error)
          found_file = target;
        else if (target_error && target_error != std::errc::no_such_file_or_directory &&
                 target_error != std::errc::not_a_directory &&
                 target_error != std::errc::too_many_symbolic_link_levels)
          found_file = entry.path();
      }
      if (found_file) {
        into->push_back({resource, *found_file});
        if (link && into == &found) found_links.emplace_back(resource, entry.path());
      } else if (links && link && notes && into == &found) {
        std::error_code read_error;
        const fs::path target = fs::read_symlink(entry.path(), read_error);
        notes->passed_over.emplace_back(
            entry.path(), "a link to " + repr_str(target.string()) + ", which is no file");
      }
    };
    if (include_subdirs) {
      // Folder by folder; a sub-folder that can not be read is passed over, the walk goes on.
      // Links to folders are not followed, so a listing never leaves its root nor goes round a
      // loop.
      std::vector<fs::path> folders{canonical_root};
      while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        fs::directory_iterator it(folder, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
          consider(*it);
          std::error_code type_error;
          if (!it->is_symlink(type_error) && it->is_directory(type_error))
            folders.push_back(it->path());
        }
        if (ec && notes && folder != canonical_root)
          notes->passed_over.emplace_back(folder,
                                          "a folder that could not be read (" + ec.message() + ")");
        ec.clear();
      }
    } else {
      for (fs::directory_iterator it(canonical_root, ec), end; !ec && it != end; it.increment(ec))
        consider(*it);
    }
    std::sort(found.begin(), found.end(), by_name);
    for (const ResourceFile& f : found) {
      if (!links) break;
      const auto link = std::find_if(found_links.begin(), found_links.end(),
                                     [&](const auto& l) { return l.first == f.resource; });
      links->push_back(link == found_links.end() ? fs::path() : link->second);
    }
    out.insert(out.end(), found.begin(), found.end());
    if (notes) {
      for (auto [from, into] : {std::pair{&found_other_case, &notes->other_case},
                                std::pair{&found_near, &notes->near_names}}) {
        std::sort(from->begin(), from->end(), by_name);
        for (ResourceFile& f : *from)
          if (std::none_of(into->begin(), into->end(),
                           [&](const ResourceFile& o) { return o.file == f.file; }))
            into->push_back(std::move(f));
      }
    }
  }
  return out;
}

std::vector<std::string> ResourceProvider::get_resource_list(const std::string& pattern,
                                                             bool include_current_dir,
                                                             bool include_subdirs) const {
  std::vector<std::string> out;
  for (ResourceFile& file : list_files(pattern, include_current_dir, include_subdirs))
    out.push_back(std::move(file.resource));
  return out;
}

std::vector<ResourceFile> ResourceProvider::find_resource_files(const std::string& pattern,
                                                                bool include_current_dir,
                                                                bool include_subdirs,
                                                                ResourceSearchNotes* notes) const {
  std::vector<ResourceFile> out;
  std::vector<fs::path> links;
  std::vector<ResourceFile> listed =
      list_files(pattern, include_current_dir, include_subdirs, &links, notes);
  for (size_t i = 0; i < listed.size(); ++i) {
    ResourceFile& file = listed[i];
    if (std::any_of(out.begin(), out.end(),
                    [&](const ResourceFile& f) { return f.file == file.file; }))
      continue;
    add_found(file.resource, file.file);
    if (notes && !links[i].empty()) notes->links.emplace_back(file.file, links[i]);
    out.push_back(std::move(file));
  }
  return out;
}

}  // namespace velm
