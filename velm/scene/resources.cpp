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

// Where a resource's name stands under a root, and the file it is: the entry `relative` names, in a
// folder reached without leaving the root, that is a regular file or a symbolic link to one,
// wherever that lies. None otherwise; what stood in the way (a link that leads to no file, a link
// to a folder out of the root) is added to `in_the_way`, for the hint of a resource not found.
std::optional<ResourceFile> locate(const fs::path& root, const fs::path& relative,
                                   std::vector<std::string>& in_the_way) {
  std::error_code ec;
  const fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  const fs::path folder = fs::canonical(canonical_root / relative.parent_path(), ec);
  if (ec) return std::nullopt;
  if (!is_within(folder, canonical_root)) {
    fs::path on_the_way = canonical_root;
    for (const fs::path& part : relative.parent_path()) {
      on_the_way /= part;
      std::error_code link_error;
      if (!fs::is_symlink(on_the_way, link_error)) continue;
      const fs::path target = fs::canonical(on_the_way, link_error);
      if (link_error || is_within(target, canonical_root)) continue;
      in_the_way.push_back(repr_str(on_the_way.string()) + " leads out of " +
                           repr_str(canonical_root.string()) + " to the folder " +
                           repr_str(target.string()) +
                           ", which is not followed (a link to the file itself is)");
      break;
    }
    return std::nullopt;
  }
  const fs::path entry = folder / relative.filename();
  std::error_code link_error;
  const bool link = fs::is_symlink(entry, link_error);
  const fs::path file = fs::canonical(entry, ec);
  if (ec) {
    if (link)
      in_the_way.push_back(repr_str(entry.string()) + " is a link to " +
                           repr_str(fs::read_symlink(entry, link_error).string()) +
                           ", which is no file");
    return std::nullopt;
  }
  if (!fs::is_regular_file(file, ec) || ec) return std::nullopt;
  return ResourceFile{"", file, link ? entry : fs::path()};
}

// Whether a file's name is that of the lock file a spreadsheet keeps beside a file it has open:
// "~$" before the name (or before its end, for a long name), or ".~lock." before it and "#" after.
bool is_lock_file(std::string_view name) {
  return name.starts_with("~$") || (name.starts_with(".~lock.") && name.ends_with("#"));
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
    files.push_back({resource, file, {}});
}

fs::path ResourceProvider::get_resource_path(const std::string& resource) const {
  const fs::path relative = resource_relative_path(resource);
  std::vector<std::string> in_the_way;
  for (const auto& root : search_roots(true)) {
    if (auto found = locate(root, relative, in_the_way)) {
      add_found(resource, found->file);
      return found->file;
    }
  }
  // Where it was looked for: the user puts the file in one of those folders.
  std::string where = hint_line("looked for ") + repr_str(relative.generic_string()) + " in ";
  for (size_t i = 0; i < roots_.size(); ++i)
    where += (i ? ", " : "") + repr_str(roots_[i].string());
  where += model_dir_ ? " and in the model's folder, " + repr_str(model_dir_->string())
                      : " (only a model read from a file has a folder of its own to look in)";
  for (const std::string& text : in_the_way) where += "; " + text;
  throw FileNotFoundError("Resource " + repr_str(resource) + " not found" + where);
}

std::vector<ResourceFile> ResourceProvider::files_found() const {
  const std::lock_guard<std::mutex> lock(found_->mutex);
  return found_->files;
}

std::vector<ResourceFile> ResourceProvider::list_files(const std::string& pattern,
                                                       bool include_current_dir,
                                                       bool include_subdirs,
                                                       ResourceSearchNotes* notes) const {
  const auto by_name = [](const ResourceFile& a, const ResourceFile& b) {
    return a.resource < b.resource;
  };
  const std::string pattern_letters = letters_of(pattern);
  // How an entry's name stands to the pattern.
  enum class Named { kNot, kSo, kOtherCase, kNearly };
  const auto named = [&](std::string_view name) {
    if (name.ends_with(pattern)) return Named::kSo;
    if (!notes) return Named::kNot;
    if (name.size() >= pattern.size() &&
        equal_ignoring_ascii_case(name.substr(name.size() - pattern.size()), pattern))
      return Named::kOtherCase;
    if (name.size() >= pattern_letters.size() &&
        letters_of(name).find(pattern_letters) != std::string::npos)
      return Named::kNearly;
    return Named::kNot;
  };
  std::vector<fs::path> walked;  // the roots whose folders the walk reads, canonical
  for (const auto& root : search_roots(include_current_dir)) {
    std::error_code ec;
    fs::path canonical_root = fs::canonical(root, ec);
    if (!ec && fs::is_directory(canonical_root, ec)) walked.push_back(std::move(canonical_root));
  }
  std::vector<ResourceFile> out;
  for (const fs::path& canonical_root : walked) {
    std::vector<ResourceFile> found;
    std::vector<ResourceFile> found_other_case;
    std::vector<ResourceFile> found_near;
    std::vector<fs::path> locks;
    std::vector<std::pair<fs::path, std::string>> passed_over;
    // The file an entry named so stands for: itself, or the file its link leads to, wherever that
    // lies (a link the user put in the folder). One that can not be followed for another reason
    // than that it leads nowhere (a folder on its way that may not be read) is found as itself: its
    // reader fails on it, as on a file it may not read. A link named as the pattern asks that leads
    // to no file is passed over.
    const auto consider = [&](const fs::directory_entry& entry, Named how) {
      const fs::path relative = entry.path().lexically_relative(canonical_root);
      ResourceFile file{"res: " + relative.generic_string(), entry.path(), {}};
      std::error_code type_error;
      if (entry.is_symlink(type_error)) {
        std::error_code target_error;
        const fs::path target = fs::canonical(entry.path(), target_error);
        if (!target_error && fs::is_regular_file(target, target_error) && !target_error) {
          file.file = target;
          file.link = entry.path();
        } else if (!target_error || target_error == std::errc::no_such_file_or_directory ||
                   target_error == std::errc::not_a_directory ||
                   target_error == std::errc::too_many_symbolic_link_levels) {
          if (notes && how == Named::kSo) {
            std::error_code read_error;
            passed_over.emplace_back(
                entry.path(), "a link to " +
                                  repr_str(fs::read_symlink(entry.path(), read_error).string()) +
                                  ", which is no file");
          }
          return;
        }
      } else if (!entry.is_regular_file(type_error)) {
        return;  // a folder named so
      }
      (how == Named::kSo          ? found
       : how == Named::kOtherCase ? found_other_case
                                  : found_near)
          .push_back(std::move(file));
    };
    // A link to a folder is not followed, so that a walk never leaves its roots nor goes round a
    // loop: one that leads out of them is passed over, since the files there are not read; one
    // within them leads to files read where they stand.
    const auto pass_over_a_folder_link = [&](const fs::directory_entry& entry) {
      std::error_code error;
      if (!fs::is_directory(entry.path(), error)) return;
      const fs::path target = fs::canonical(entry.path(), error);
      if (error || std::any_of(walked.begin(), walked.end(),
                               [&](const fs::path& root) { return is_within(target, root); }))
        return;
      passed_over.emplace_back(entry.path(), "a link to the folder " + repr_str(target.string()) +
                                                 ", which the search does not follow");
    };
    // Folder by folder; a sub-folder that can not be read, or can be listed but not entered, is
    // passed over, and the walk goes on.
    std::vector<fs::path> folders{canonical_root};
    while (!folders.empty()) {
      const fs::path folder = std::move(folders.back());
      folders.pop_back();
      // Whether the folder's entries can be reached: asked once, at the first entry that counts.
      std::optional<bool> entered;
      const auto enter = [&] {
        if (!entered) {
          std::error_code error;
          static_cast<void>(fs::status(folder / ".", error));
          entered = !error;
          if (error)
            passed_over.emplace_back(folder,
                                     "a folder that could not be read (" + error.message() + ")");
        }
        return *entered;
      };
      std::error_code ec;
      fs::directory_iterator it(folder, ec);
      for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code type_error;
        const bool link = entry.is_symlink(type_error);
        const bool sub_folder = include_subdirs && !link && entry.is_directory(type_error);
        const std::string name = sub_folder ? std::string() : entry.path().filename().string();
        const Named how = sub_folder ? Named::kNot : named(name);
        if (how == Named::kNot && !sub_folder && !(link && include_subdirs && notes)) continue;
        if (folder != canonical_root && !enter()) break;
        if (sub_folder) {
          folders.push_back(entry.path());
        } else if (how != Named::kNot && is_lock_file(name)) {
          locks.push_back(entry.path());
        } else if (how != Named::kNot) {
          consider(entry, how);
        } else {
          pass_over_a_folder_link(entry);
        }
      }
      if (ec && notes && folder != canonical_root)
        passed_over.emplace_back(folder, "a folder that could not be read (" + ec.message() + ")");
    }
    std::sort(found.begin(), found.end(), by_name);
    out.insert(out.end(), found.begin(), found.end());
    if (!notes) continue;
    for (auto [from, into] : {std::pair{&found_other_case, &notes->other_case},
                              std::pair{&found_near, &notes->near_names}}) {
      std::sort(from->begin(), from->end(), by_name);
      for (ResourceFile& f : *from)
        if (std::none_of(into->begin(), into->end(),
                         [&](const ResourceFile& o) { return o.file == f.file; }))
          into->push_back(std::move(f));
    }
    std::sort(locks.begin(), locks.end());
    for (fs::path& lock : locks)
      if (std::find(notes->lock_files.begin(), notes->lock_files.end(), lock) ==
          notes->lock_files.end())
        notes->lock_files.push_back(std::move(lock));
    std::sort(passed_over.begin(), passed_over.end());
    for (auto& passed : passed_over)
      if (std::find(notes->passed_over.begin(), notes->passed_over.end(), passed) ==
          notes->passed_over.end())
        notes->passed_over.push_back(std::move(passed));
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
  // Where each stands: the file, or the link through which it was found.
  const auto place = [](const ResourceFile& f) -> const fs::path& {
    return f.link.empty() ? f.file : f.link;
  };
  std::vector<ResourceFile> out;
  for (ResourceFile& file : list_files(pattern, include_current_dir, include_subdirs, notes)) {
    if (std::any_of(out.begin(), out.end(),
                    [&](const ResourceFile& f) { return place(f) == place(file); }))
      continue;
    add_found(file.resource, file.file);
    out.push_back(std::move(file));
  }
  return out;
}

}  // namespace velm
