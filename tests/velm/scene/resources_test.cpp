// Tests for velm/scene/resources.cpp: resource names, lookups in ordered roots, listings, and that
// nothing resolves outside the roots.
#include "velm/scene/resources.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/test_support.h"
#include "velm/scene/scene.h"
#include "velm/scene/visual.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

// Two roots with a few files, a model folder, and a file outside all of them.
class Resources : public testing::ChannelTest {
 protected:
  Resources() {
    base = testing::new_scratch_folder("velm_resources_");
    write("one/a.hoist.velm");
    write("one/sub/b.hoist.velm");
    write("one/same.obj");
    write("two/c.hoist.velm");
    write("two/same.obj");
    write("model/d.hoist.velm");
    write("outside/secret.hoist.velm");
    fs::create_symlink(base / "outside/secret.hoist.velm", base / "one/link.hoist.velm");
    fs::create_directory_symlink(base / "outside", base / "two/outlink");
    provider = ResourceProvider({base / "one", base / "two"});
    provider.set_model_dir(base / "model");
  }
  ~Resources() override { fs::remove_all(base); }

  void write(const std::string& relative) {
    fs::create_directories((base / relative).parent_path());
    std::ofstream(base / relative) << relative;
  }

  // The hint of a resource that is not found: the roots and the model's folder looked in.
  std::string looked_in(const std::string& relative) const {
    return "\n\nhint: looked for " + repr_str(relative) + " in " +
           repr_str((base / "one").string()) + ", " + repr_str((base / "two").string()) +
           " and in the model's folder, " + repr_str((base / "model").string());
  }

  fs::path base;
  ResourceProvider provider;
};

TEST_F(Resources, RootsAreSearchedInOrder) {
  EXPECT_EQ(provider.get_resource_path("res: same.obj"), fs::canonical(base / "one/same.obj"));
  EXPECT_EQ(provider.get_resource_path("res: c.hoist.velm"),
            fs::canonical(base / "two/c.hoist.velm"));
  EXPECT_EQ(provider.get_resource_path("sub/b.hoist.velm"),
            fs::canonical(base / "one/sub/b.hoist.velm"));
  // The model's folder comes last.
  EXPECT_EQ(provider.get_resource_path("res: d.hoist.velm"),
            fs::canonical(base / "model/d.hoist.velm"));
  // Not found: where it was looked for.
  EXPECT_VELM_ERROR(provider.get_resource_path("res: none.obj"), "FileNotFoundError",
                    "Resource 'res: none.obj' not found" + looked_in("none.obj"));
  provider.set_model_dir(std::nullopt);
  EXPECT_VELM_ERROR(provider.get_resource_path("res: none.obj"), "FileNotFoundError",
                    "Resource 'res: none.obj' not found\n\nhint: looked for 'none.obj' in " +
                        repr_str((base / "one").string()) + ", " +
                        repr_str((base / "two").string()) +
                        " (only a model read from a file has a folder of its own to look in)");
}

// Nothing a script or a data file names resolves outside the roots, but through a link to a file
// that the user put in a folder of a root (a hook model or definition file shared by several
// jobs): a link to a folder out of its root is not followed, and the hint names it, as it names a
// link that leads to no file.
TEST_F(Resources, NothingResolvesOutsideTheRootsButThroughALinkToAFile) {
  struct Row {
    std::string name;
    std::string kind;
    std::string message;
  };
  const std::string outside = (base / "outside/secret.hoist.velm").string();
  fs::create_symlink(base / "outside/gone.hoist.velm", base / "two/gone.hoist.velm");
  const Row rows[] = {
      {"res: ../outside/secret.hoist.velm", "ValueError",
       "Resource 'res: ../outside/secret.hoist.velm' may not contain \"..\""},
      {"sub/../../outside/secret.hoist.velm", "ValueError",
       "Resource 'sub/../../outside/secret.hoist.velm' may not contain \"..\""},
      {"res: " + outside, "ValueError",
       "Resource " + repr_str("res: " + outside) +
           " is an absolute path; name a file under the resource folders"},
      {"", "ValueError", "Resource name is empty: ''"},
      {"res: outlink/secret.hoist.velm", "FileNotFoundError",
       "Resource 'res: outlink/secret.hoist.velm' not found" +
           looked_in("outlink/secret.hoist.velm") + "; " +
           repr_str(fs::canonical(base / "two").string() + "/outlink") + " leads out of " +
           repr_str(fs::canonical(base / "two").string()) + " to the folder " +
           repr_str(fs::canonical(base / "outside").string()) +
           ", which is not followed (a link to the file itself is)"},
      {"res: gone.hoist.velm", "FileNotFoundError",
       "Resource 'res: gone.hoist.velm' not found" + looked_in("gone.hoist.velm") + "; " +
           repr_str(fs::canonical(base / "two").string() + "/gone.hoist.velm") + " is a link to " +
           repr_str((base / "outside/gone.hoist.velm").string()) + ", which is no file"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_VELM_ERROR(provider.get_resource_path(row.name), row.kind, row.message);
  }
  // The link in a root is found as the file it leads to, and listed by its own name.
  EXPECT_EQ(provider.get_resource_path("res: link.hoist.velm"), fs::canonical(outside));
  EXPECT_EQ(provider.files_found().back().resource, "res: link.hoist.velm");
  EXPECT_EQ(provider.get_resource_list("secret.hoist.velm"), std::vector<std::string>{});
}

TEST_F(Resources, ListingsEndWithThePattern) {
  EXPECT_EQ(provider.get_resource_list("hoist.velm"),
            (std::vector<std::string>{"res: a.hoist.velm", "res: link.hoist.velm",
                                      "res: sub/b.hoist.velm", "res: c.hoist.velm",
                                      "res: d.hoist.velm"}));
  EXPECT_EQ(provider.get_resource_list("hoist.velm", /*include_current_dir=*/false),
            (std::vector<std::string>{"res: a.hoist.velm", "res: link.hoist.velm",
                                      "res: sub/b.hoist.velm", "res: c.hoist.velm"}));
  EXPECT_EQ(provider.get_resource_list("hoist.velm", true, /*include_subdirs=*/false),
            (std::vector<std::string>{"res: a.hoist.velm", "res: link.hoist.velm",
                                      "res: c.hoist.velm", "res: d.hoist.velm"}));
}

// The files a caller reads itself are found through the links the user put in a folder, wherever
// they lead, and a link to a file met before is listed at its own place; a link that leads to no
// file is passed over and named, a link to a folder is not followed (so that a link to a folder
// above never walks round a loop) and is named where it leads out of the roots; a spreadsheet's
// lock file is named as one; and files named nearly as asked are named apart: in other case, or
// with other signs between or around the pattern's letters.
TEST_F(Resources, FilesFoundThroughLinksAndNamesNearlySo) {
  write("model/sub/shackle_data.csv");
  write("model/Shackle_Data.csv");
  for (const char* near : {"shackle data.csv", "shackle-data.csv", "shackle_data (1).csv",
                           "shackle_data.csv.txt", "shackle_data.csv~"})
    write("model/" + std::string(near));
  write("model/shackle_notes.csv");
  write("model/~$shackle_data.csv");
  write("model/sub/.~lock.shackle_data.csv#");
  write("shared/company_shackle_data.csv");
  fs::create_symlink(base / "shared/company_shackle_data.csv", base / "model/shackle_data.csv");
  fs::create_symlink(base / "model/sub/shackle_data.csv", base / "model/z_shackle_data.csv");
  fs::create_symlink(base / "shared/gone.csv", base / "model/old_shackle_data.csv");
  fs::create_directory_symlink(base / "model", base / "model/sub/loop");
  fs::create_directory_symlink(base / "shared", base / "model/shared_folder");
  ResourceProvider model(std::vector<fs::path>{});
  model.set_model_dir(base / "model");

  ResourceSearchNotes notes;
  const std::vector<ResourceFile> files =
      model.find_resource_files("shackle_data.csv", true, true, &notes);
  const fs::path company = fs::canonical(base / "shared/company_shackle_data.csv");
  const fs::path sub = fs::canonical(base / "model/sub/shackle_data.csv");
  const fs::path folder = fs::canonical(base / "model");
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].resource, "res: shackle_data.csv");
  EXPECT_EQ(files[0].file, company);
  EXPECT_EQ(files[0].link, folder / "shackle_data.csv");
  EXPECT_EQ(files[1].resource, "res: sub/shackle_data.csv");
  EXPECT_EQ(files[1].file, sub);
  EXPECT_EQ(files[1].link, fs::path());
  EXPECT_EQ(files[2].resource, "res: z_shackle_data.csv");
  EXPECT_EQ(files[2].file, sub);
  EXPECT_EQ(files[2].link, folder / "z_shackle_data.csv");
  EXPECT_EQ(
      notes.passed_over,
      (std::vector<std::pair<fs::path, std::string>>{
          {folder / "old_shackle_data.csv",
           "a link to " + repr_str((base / "shared/gone.csv").string()) + ", which is no file"},
          {folder / "shared_folder", "a link to the folder " +
                                         repr_str(fs::canonical(base / "shared").string()) +
                                         ", which the search does not follow"}}));
  EXPECT_EQ(notes.lock_files, (std::vector<fs::path>{folder / "sub/.~lock.shackle_data.csv#",
                                                     folder / "~$shackle_data.csv"}));
  ASSERT_EQ(notes.other_case.size(), 1u);
  EXPECT_EQ(notes.other_case[0].resource, "res: Shackle_Data.csv");
  std::vector<std::string> near;
  for (const ResourceFile& f : notes.near_names) near.push_back(f.resource);
  EXPECT_EQ(near, (std::vector<std::string>{
                      "res: shackle data.csv", "res: shackle-data.csv", "res: shackle_data (1).csv",
                      "res: shackle_data.csv.txt", "res: shackle_data.csv~"}));
  // A script finds the files as the search does, by the names they have in the folder.
  EXPECT_EQ(model.get_resource_list("shackle_data.csv"),
            (std::vector<std::string>{"res: shackle_data.csv", "res: sub/shackle_data.csv",
                                      "res: z_shackle_data.csv"}));
  EXPECT_EQ(model.get_resource_path("res: shackle_data.csv"), company);

  // A folder that two roots reach is walked twice, and what stands in it listed once.
  ResourceProvider twice(std::vector<fs::path>{base / "model"});
  twice.set_model_dir(base / "model");
  std::vector<std::string> once;
  for (const ResourceFile& f : twice.find_resource_files("shackle_data.csv"))
    once.push_back(f.resource);
  EXPECT_EQ(once, model.get_resource_list("shackle_data.csv"));
}

// A sub-folder that can not be read, whether it can not be listed or can be listed but not entered,
// is passed over and named, and the walk goes on to the files after it. The superuser reads every
// folder: the search runs as another user, in a child process.
TEST_F(Resources, AFolderThatCanNotBeReadIsPassedOver) {
  for (const char* folder : {"model/a", "model/locked", "model/listed", "model/z"})
    write(std::string(folder) + "/e.hoist.velm");
  write("model/listed/deeper/f.hoist.velm");
  fs::permissions(base, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(base / "model/locked", fs::perms::none);
  fs::permissions(base / "model/listed",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ResourceProvider model(std::vector<fs::path>{});
  model.set_model_dir(base / "model");
  const auto search_as_another_user = [&] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    ResourceSearchNotes notes;
    std::vector<std::string> found;
    for (const ResourceFile& f : model.find_resource_files("hoist.velm", true, true, &notes))
      found.push_back(f.resource);
    for (const std::string& f : found) std::fprintf(stderr, "found %s\n", f.c_str());
    for (const auto& [path, why] : notes.passed_over)
      std::fprintf(stderr, "passed over %s: %s\n", path.c_str(), why.c_str());
    const std::string denied = "a folder that could not be read (Permission denied)";
    const std::vector<std::pair<fs::path, std::string>> passed_over{
        {base / "model/listed", denied}, {base / "model/locked", denied}};
    const bool right = found == std::vector<std::string>{"res: a/e.hoist.velm", "res: d.hoist.velm",
                                                         "res: z/e.hoist.velm"} &&
                       notes.passed_over == passed_over;
    ::_exit(right ? 0 : 1);
  };
  EXPECT_EXIT(search_as_another_user(), ::testing::ExitedWithCode(0), "");
  for (const char* folder : {"model/locked", "model/listed"})
    fs::permissions(base / folder, fs::perms::owner_all);
}

TEST(ProjectResources, CubeResolvesAndVisualsRefuseEscapes) {
  auto s = std::make_shared<Scene>();
  const fs::path cube = s->get_resource_path("res: cube.obj");
  EXPECT_EQ(cube.filename(), "cube.obj");
  EXPECT_EQ(cube.parent_path(), fs::canonical(VELM_DEFAULT_RESOURCE_DIR));
  // A visual may name a resource that is not there, but never one outside the roots.
  auto v = s->new_visual("V", {.path = "res: missing.glb"});
  EXPECT_VELM_ERROR(v->set_path("res: ../CMakeLists.txt"), "ValueError",
                    "Resource 'res: ../CMakeLists.txt' may not contain \"..\"");
  EXPECT_VELM_ERROR(s->new_visual("W", {.path = "/etc/passwd"}), "ValueError",
                    "Resource '/etc/passwd' is an absolute path; name a file under the resource "
                    "folders");
  EXPECT_EQ(v->path(), "res: missing.glb");
  EXPECT_FALSE(s->node_exists("W"));
}

}  // namespace
}  // namespace velm
