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
  std::string where = "\n\nhint: looked for " + repr_str(relative.generic_string()) + " in ";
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

std::vector<ResourceFile> ResourceProvider::list_files(
    const std::string& pattern, bool include_current_dir, bool include_subdirs,
    std::vector<ResourceFile>* other_case) const {
  const auto by_name = [](const ResourceFile& a, const ResourceFile& b) {
    return a.resource < b.resource;
  };
  std::vector<ResourceFile> out;
  for (const auto& root : search_roots(include_current_dir)) {
    std::error_code ec;
    const fs::path canonical_root = fs::canonical(root, ec);
    if (ec || !fs::is_directory(canonical_root, ec)) continue;
    std::vector<ResourceFile> found;
    std::vector<ResourceFile> found_other_case;
    const auto consider = [&](const fs::directory_entry& entry) {
      const std::string file = entry.path().filename().string();
      if (file.size() < pattern.size()) return;
      const std::string_view ending = std::string_view(file).substr(file.size() - pattern.size());
      std::vector<ResourceFile>* into = nullptr;
      if (ending == pattern)
        into = &found;
      else if (other_case && equal_ignoring_ascii_case(ending, pattern))
        into = &found_other_case;
      if (!into) return;
      const fs::path relative = entry.path().lexically_relative(canonical_root);
      if (const auto canonical = file_within(canonical_root, relative))
        into->push_back({"res: " + relative.generic_string(), *canonical});
    };
    // Directory links are not followed, so a listing never leaves its root.
    if (include_subdirs) {
      for (fs::recursive_directory_iterator it(canonical_root, ec), end; !ec && it != end;
           it.increment(ec))
        consider(*it);
    } else {
      for (fs::directory_iterator it(canonical_root, ec), end; !ec && it != end; it.increment(ec))
        consider(*it);
    }
    std::sort(found.begin(), found.end(), by_name);
    out.insert(out.end(), found.begin(), found.end());
    if (other_case) {
      std::sort(found_other_case.begin(), found_other_case.end(), by_name);
      for (ResourceFile& f : found_other_case)
        if (std::none_of(other_case->begin(), other_case->end(),
                         [&](const ResourceFile& o) { return o.file == f.file; }))
          other_case->push_back(std::move(f));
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

std::vector<ResourceFile> ResourceProvider::find_resource_files(
    const std::string& pattern, bool include_current_dir, bool include_subdirs,
    std::vector<ResourceFile>* other_case) const {
  std::vector<ResourceFile> out;
  for (ResourceFile& file : list_files(pattern, include_current_dir, include_subdirs, other_case)) {
    if (std::any_of(out.begin(), out.end(),
                    [&](const ResourceFile& f) { return f.file == file.file; }))
      continue;
    add_found(file.resource, file.file);
    out.push_back(std::move(file));
  }
  return out;
}

}  // namespace velm
