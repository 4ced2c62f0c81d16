// Tests for what a save in the studio (apps/velm-studio/studio.cpp, model_files.cpp) says of the
// files the model read and does with them: Save As after Save As, into folders that lack the
// model's files or hold others of the same names, is followed by the studio's solve and report,
// which must be those of the saved file run by `velm`; and the question before a model script is
// written under a name that is not a model script's.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "apps/velm-studio/studio.h"
#include "tests/apps/cli_outcome.h"
#include "tests/support/test_support.h"
#include "tests/velm_reporting/pdf/pdf_reading.h"
#include "velm/core/text.h"
#include "velm/core/value.h"
#include "velm/scene/cable.h"
#include "velm/scene/frame.h"
#include "velm_rigging/nodes/shackle.h"

namespace velm::studio {
namespace {

namespace fs = std::filesystem;

// A 14 t cable spool under a 5 m spreader bar, a lifting beam of the definition file beside the
// model, hung from a hoist whose hook model lies beside the model too, on four GP18 shackles; the
// spool's visual draws the mesh beside the model.
constexpr const char* kSpoolLift = R"(s.g = 9.81
s.new_frame('Jib tip', position=(0.0, 0.0, 28.0))
hoist = Hoist(s, 'Hook')
hoist.load_hook('res: yard_block.hoist.velm', target='Jib tip')
bar = CrossYoke(s, 'Bar')
bar.path = 'res: bar.crossyoke.csv'
bar.position = (0.0, 0.0, 17.0)
bar.fixed = (False, True, False, True, False, True)
bar.poslist_ID = '10'
s.new_rigidbody('Spool', mass=14.0, position=(0.0, 0.0, 10.0),
                fixed=(False, True, False, True, False, True))
s.new_visual('Spool/visual', parent='Spool', path='res: spool.obj', scale=(3.0, 2.0, 3.0))
s['Spool'].add_tag('lifted object')
s.new_point('Spool/lug A', parent='Spool', position=(-2.5, 0.0, 1.5))
s.new_circle('Spool/lug A hole', parent='Spool/lug A', axis=(0.0, 1.0, 0.0), radius=0.05)
s.new_point('Spool/lug B', parent='Spool', position=(2.5, 0.0, 1.5))
s.new_circle('Spool/lug B hole', parent='Spool/lug B', axis=(0.0, 1.0, 0.0), radius=0.05)
Shackle(s, 'Shackle A', kind='GP18')
s['Shackle A'].poslist_ID = '11'
s.new_geometriccontact('Contact A', parent='Bar/fixedLP_P_A/P_A', child='Shackle A/pin',
                       inside=True)
Shackle(s, 'Shackle B', kind='GP18')
s['Shackle B'].poslist_ID = '12'
s.new_geometriccontact('Contact B', parent='Bar/fixedLP_P_B/P_B', child='Shackle B/pin',
                       inside=True)
Shackle(s, 'Shackle C', kind='GP18')
s['Shackle C'].poslist_ID = '13'
s.new_geometriccontact('Contact C', parent='Spool/lug A hole', child='Shackle C/pin', inside=True)
Shackle(s, 'Shackle D', kind='GP18')
s['Shackle D'].poslist_ID = '14'
s.new_geometriccontact('Contact D', parent='Spool/lug B hole', child='Shackle D/pin', inside=True)
RopeLoop(s, 'Sling A', connections=('Hook/Block/pin', 'Shackle A/bow'),
         data=RopeLoopUserProperties(type='Sling', poslist_ID='1', diameter=40, length=5.0,
                                     eyeA_length=1.0, eyeB_length=1.0, spliceA_length=0.6,
                                     spliceB_length=0.6))
RopeLoop(s, 'Sling B', connections=('Hook/Block/pin', 'Shackle B/bow'),
         data=RopeLoopUserProperties(type='Sling', poslist_ID='2', diameter=40, length=5.0,
                                     eyeA_length=1.0, eyeB_length=1.0, spliceA_length=0.6,
                                     spliceB_length=0.6))
RopeLoop(s, 'Sling C', connections=('Bar/fixed_T_A/T_A_left', 'Shackle C/bow'),
         data=RopeLoopUserProperties(type='Sling', poslist_ID='3', diameter=40, length=4.0,
                                     eyeA_length=0.8, eyeB_length=0.8, spliceA_length=0.5,
                                     spliceB_length=0.5))
RopeLoop(s, 'Sling D', connections=('Bar/fixed_T_B/T_B_left', 'Shackle D/bow'),
         data=RopeLoopUserProperties(type='Sling', poslist_ID='4', diameter=40, length=4.0,
                                     eyeA_length=0.8, eyeB_length=0.8, spliceA_length=0.5,
                                     spliceB_length=0.5))
TackleStudy(s)
)";

// The spreader bar's definition: a padeye on top and a trunnion below each end, its steel of
// `mass` [t].
std::string spreader_bar(const std::string& mass) {
  return "[settings],key,value\n"
         "trunnion_dia,200\n"
         "trunnion_mass,0.2\n"
         "trunnion_width,400\n"
         "trunnion_visual,res: cube.obj\n"
         "[Trunnions],name,x,z\n"
         "T_A,-2500,-300\n"
         "T_B,2500,-300\n"
         "[Anchorpads],name,x,y,z,diameter,ax,ay,az\n"
         "P_A,-2500,0,300,60,0,1,0\n"
         "P_B,2500,0,300,60,0,1,0\n"
         "[Weights],name,mass,x,y,z\n"
         "steel," +
         mass + ",0,0,0\n";
}

// The hook model: a block of `mass` [t] on one wire, the slings' pin below it.
std::string yard_block(const std::string& mass) {
  return "s.new_frame('Crane-tip', fixed=True)\n"
         "s.new_point('Crane-tip/wire end', parent='Crane-tip')\n"
         "s.new_rigidbody('Block', mass=" +
         mass +
         ", position=(0.0, 0.0, -6.0), fixed=(False, True, False, True, False, True))\n"
         "s.new_point('Block/wire end', parent='Block', position=(0.0, 0.0, 0.5))\n"
         "s.new_point('Block/prong', parent='Block', position=(0.0, 0.0, -0.5))\n"
         "s.new_circle('Block/pin', parent='Block/prong', axis=(0.0, 1.0, 0.0), radius=0.15)\n"
         "s.new_point('Elevation', parent='Block', position=(0.0, 0.0, -0.5))\n"
         "s.new_cable('Crane-wire', endA='Crane-tip/wire end', endB='Block/wire end', "
         "length=5.5, EA=1000000.0)\n";
}

constexpr const char* kSpoolMesh = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

constexpr const char* kSpoolSections =
    "[('TackleStudySection', {'lifted_object_mass_node_name': 'Spool', 'AutoSkew': False, "
    "'DoCoGVariation': False, 'DoFriction': False})]\n";

// The tension of each cable [kN], as `velm run --solve` prints it: "<name> <tension>".
std::vector<std::string> tensions_in(const Scene& scene) {
  std::vector<std::string> out;
  for (const auto& cable : scene.nodes_of_type<Cable>())
    out.push_back(cable->name() + " " + pyformat("{:.3f}", Value(cable->tension())));
  return out;
}

// The same, from the table `velm run --solve` printed.
std::vector<std::string> tensions_printed(const std::string& printed) {
  std::istringstream lines(printed);
  std::vector<std::string> out;
  bool table = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Cable ")) {
      table = true;
    } else if (table && line.empty()) {
      break;
    } else if (table) {
      const size_t last = line.find_last_of(' ');
      const size_t name_end = line.find_last_not_of(' ', last);
      out.push_back(line.substr(0, name_end + 1) + " " + line.substr(last + 1));
    }
  }
  return out;
}

class StudioSaveTest : public ::testing::Test {
 protected:
  StudioSaveTest() : dir(testing::new_scratch_folder("velm_studio_save_")) {
    std::ofstream(dir / "spool.sections") << kSpoolSections;
  }
  ~StudioSaveTest() override { fs::remove_all(dir); }

  // A folder of the lift's files: the spreader bar's definition and the hook model of those
  // masses [t] (none: the file is not there), and the spool's mesh when `mesh`.
  fs::path folder(const std::string& name, std::optional<std::string> bar_t,
                  std::optional<std::string> block_t, bool mesh) {
    const fs::path out = dir / name;
    fs::create_directories(out);
    if (bar_t) std::ofstream(out / "bar.crossyoke.csv") << spreader_bar(*bar_t);
    if (block_t) std::ofstream(out / "yard_block.hoist.velm") << yard_block(*block_t);
    if (mesh) std::ofstream(out / "spool.obj") << kSpoolMesh;
    return out;
  }

  // The warnings the console shows, in order.
  std::vector<std::string> console_warnings() {
    QCoreApplication::processEvents();
    std::vector<std::string> out;
    for (const QString& line : studio.gui().console_output()->toPlainText().split('\n'))
      if (line.startsWith("Warning: ")) out.push_back(line.toStdString());
    return out;
  }

  // The studio's report of the model as it stands, and `velm report` of the saved file, each into
  // the saved file's folder; returns their lines.
  std::pair<std::vector<std::string>, std::vector<std::string>> reports() {
    velm_reporting::gui::ReportEditor& editor = studio.edit_report();
    if (editor.section_list()->count() == 0)
      editor.open_sections((dir / "spool.sections").string());
    const fs::path saved = studio.current_file();
    const fs::path in_studio = saved.parent_path() / "studio.pdf";
    const fs::path by_velm = saved.parent_path() / "velm.pdf";
    editor.produce_pdf(in_studio.string());
    const testing::Outcome run =
        testing::velm_cli({"report", saved.string(), "--sections",
                           (dir / "spool.sections").string(), "--out", by_velm.string()});
    EXPECT_TRUE(fs::exists(in_studio)) << editor.status_line()->text().toStdString();
    EXPECT_TRUE(fs::exists(by_velm)) << run.err;
    return {velm_reporting::testing::pdf_lines(in_studio.string()),
            velm_reporting::testing::pdf_lines(by_velm.string())};
  }

  double mass_of(const std::string& node) {
    return std::dynamic_pointer_cast<RigidBody>(studio.scene().node(node))->mass();
  }

  fs::path dir;
  Studio studio;
};

// A working day with the spool lift, Save As after Save As. Each Save As names what the saved
// file's folder lacks of the files the model read, and each file it holds with other bytes,
// always against what the model holds, whichever folder that was read from: never against the
// folder the model was saved to last, nor against what a report read. Where the folder lacks the
// bar's definition and the hook model, the model shown stays as it was read, and the saved file
// does not run; where it holds others, the model is read again from the saved file, and the
// studio's report and solve are then those of `velm` on the saved file. A folder with the same
// bytes changes nothing and says nothing.
TEST_F(StudioSaveTest, EachSaveAsComparesItsFolderWithWhatTheModelReadAndFollowsTheSavedFile) {
  const fs::path lift = folder("lift", "2.5", "2.5", true);
  std::ofstream(lift / "spool.velm") << kSpoolLift;
  folder("empty", std::nullopt, std::nullopt, false);
  folder("empty again", std::nullopt, std::nullopt, false);
  folder("heavy", "4.0", "3.5", true);
  folder("back", "2.5", "2.5", true);
  folder("same", "2.5", "2.5", true);
  ASSERT_TRUE(studio.open_file((lift / "spool.velm").string()));

  const auto in = [&](const std::string& name) { return repr_str((dir / name).string()); };
  const auto lacks = [&](const std::string& to, const std::string& resource,
                         const std::string& what) {
    return "Warning: The saved file's folder " + in(to) + " lacks " + resource +
           ", which the model read from " + in("lift") + ": " + what;
  };
  const std::string no_run =
      "the saved file does not run until that file is there; the model shown stays as it was read";
  const std::string not_drawn =
      "its visual is drawn neither here nor from the saved file until that file is there";
  const auto another = [&](const std::string& to, const std::string& resource,
                           const std::string& from) {
    return "Warning: The saved file's folder " + in(to) + " holds another " + resource +
           " than the one the model read from " + in(from) +
           ": the model is read again from the saved file, which reads the new one";
  };
  struct Step {
    std::string to;  // the folder saved into
    std::vector<std::string> said;
    double bar_t, block_t;  // the steel of the bar and the block, in the studio afterwards [t]
    bool runs;              // whether the saved file runs
  };
  const Step steps[] = {
      {"empty",
       {lacks("empty", "res: yard_block.hoist.velm", no_run),
        lacks("empty", "res: bar.crossyoke.csv", no_run),
        lacks("empty", "res: spool.obj", not_drawn)},
       2.5,
       2.5,
       false},
      // The model still holds what it read from its first folder.
      {"empty again",
       {lacks("empty again", "res: yard_block.hoist.velm", no_run),
        lacks("empty again", "res: bar.crossyoke.csv", no_run),
        lacks("empty again", "res: spool.obj", not_drawn)},
       2.5,
       2.5,
       false},
      {"heavy",
       {another("heavy", "res: yard_block.hoist.velm", "lift"),
        another("heavy", "res: bar.crossyoke.csv", "lift")},
       4.0,
       3.5,
       true},
      // After the report of the heavy lift: the model holds the heavy folder's files.
      {"back",
       {another("back", "res: yard_block.hoist.velm", "heavy"),
        another("back", "res: bar.crossyoke.csv", "heavy")},
       2.5,
       2.5,
       true},
      {"same", {}, 2.5, 2.5, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.to);
    const NodePtr bar = studio.scene().node("Bar");
    const fs::path saved = dir / step.to / "spool.velm";
    studio.gui().console_output()->clear();
    ASSERT_TRUE(studio.save_as(saved.string()));
    EXPECT_EQ(console_warnings(), step.said);
    EXPECT_EQ(mass_of("Bar/steel"), step.bar_t);
    EXPECT_EQ(mass_of("Hook/Block"), step.block_t);
    // Read again only where the folder holds other files.
    EXPECT_EQ(studio.scene().node("Bar") == bar, step.said.empty() || !step.runs);
    EXPECT_FALSE(studio.is_modified());
    if (!step.runs) {
      const testing::Outcome run = testing::velm_cli({"run", saved.string()});
      EXPECT_EQ(run.code, 1);
      EXPECT_TRUE(
          run.err.starts_with("FileNotFoundError: Resource 'res: yard_block.hoist.velm' "
                              "not found"))
          << run.err;
      continue;
    }
    const auto [in_studio, by_velm] = reports();
    EXPECT_EQ(in_studio, by_velm);
    ASSERT_TRUE(studio.solve_statics());
    const testing::Outcome run = testing::velm_cli({"run", saved.string(), "--solve"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(tensions_in(studio.scene()), tensions_printed(run.out));
  }
}

// Where the saved file's folder holds another file and lacks none that the model needs, but the
// saved file does not run there (the bar's file of that name defines no trunnion, which its slings
// hang from), the model shown stays as it was read and the warning says why.
TEST_F(StudioSaveTest, ASavedFileThatDoesNotRunInItsFolderLeavesTheModelAsItWasRead) {
  const fs::path lift = folder("lift", "2.5", "2.5", true);
  std::ofstream(lift / "spool.velm") << kSpoolLift;
  const fs::path other = folder("other", std::nullopt, "2.5", true);
  std::ofstream(other / "bar.crossyoke.csv") << "[Weights],name,mass,x,y,z\nsteel,3.0,0,0,0\n";
  ASSERT_TRUE(studio.open_file((lift / "spool.velm").string()));
  const std::string model = studio.scene().give_python_code();
  const fs::path saved = other / "spool.velm";
  ASSERT_TRUE(studio.save_as(saved.string()));
  const testing::Outcome run = testing::velm_cli({"run", saved.string()});
  ASSERT_EQ(run.code, 1);
  const std::string why = run.err.substr(0, run.err.find('\n'));
  EXPECT_EQ(
      console_warnings(),
      (std::vector<std::string>{
          "Warning: The saved file's folder " + repr_str(other.string()) +
              " holds another res: bar.crossyoke.csv than the one the model read from " +
              repr_str(lift.string()) + ": the saved file reads the new one",
          "Warning: The saved file " + repr_str(saved.string()) +
              " does not run in its folder, and the model shown stays as it was read: " + why}));
  EXPECT_EQ(studio.scene().give_python_code(), model);
  EXPECT_EQ(mass_of("Bar/steel"), 2.5);
}

// The shackle catalogue counts by the bytes the model read: a new model, whose shackle took its
// kind from the program's catalogue, saved into a folder with a catalogue of its own, is read
// again and checked against that one; a model saved from a folder into the one above it, which
// holds the same catalogue in that sub-folder, stays as it is and says nothing.
TEST_F(StudioSaveTest, TheShackleCatalogueCountsByTheBytesTheModelRead) {
  const fs::path derated = dir / "derated";
  fs::create_directories(derated / "sub");
  std::ofstream(derated / "sub" / "shackle_data.csv")
      << "kind,description,WLL [t],MBL [t],weight [kg],pin_diameter [mm],bow_diameter [mm],"
         "inside_length [mm],inside_width [mm],visual,scale\n"
         "GP30,derated,15,90,12.5,42,40,165,126,res: shackle.obj,0.42\n";
  std::ofstream(derated / "sub" / "lift.velm") << "Shackle(s, 'S', kind='GP30')\n";
  const auto wll = [&] {
    return std::dynamic_pointer_cast<velm_rigging::Shackle>(studio.scene().node("S"))
        ->shackle_data_dict()
        .WLL;
  };
  const std::string own = "Warning: The saved file's folder " + repr_str(derated.string()) +
                          " holds a shackle catalogue res: sub/shackle_data.csv that the model "
                          "did not read: the model is read again from the saved file, whose "
                          "shackles are checked against it";
  // What the saved file's run writes follows.
  const std::string replaces =
      "Warning: Shackle kind GP30 from row 2 of " +
      repr_str((derated / "sub" / "shackle_data.csv").string()) +
      " replaces the one from row 4 of " +
      repr_str((fs::path(VELM_DEFAULT_RESOURCE_DIR) / "shackle_data.csv").string());
  const struct {
    const char* how;
    std::function<void()> make;
    std::vector<std::string> said;
  } cases[] = {
      {"a new model",
       [&] {
         studio.new_model();
         studio.gui().run_code("Shackle(s, 'S', kind='GP30')",
                               gui::guiEventType::MODEL_STRUCTURE_CHANGED);
         ASSERT_EQ(wll(), 30.0);
       },
       {own, replaces}},
      {"a model of the sub-folder",
       [&] {
         ASSERT_TRUE(studio.open_file((derated / "sub" / "lift.velm").string()));
         ASSERT_EQ(wll(), 15.0);
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    c.make();
    studio.gui().console_output()->clear();
    ASSERT_TRUE(studio.save_as((derated / "lift.velm").string()));
    EXPECT_EQ(console_warnings(), c.said);
    EXPECT_EQ(wll(), 15.0);
  }
}

// A catalogue beside the model that is a link to a file elsewhere (one company catalogue for
// several jobs) is the model's own: a folder without that link lacks it, and the model is read
// again without it; a folder with a link to the same file holds it.
TEST_F(StudioSaveTest, ACatalogueLinkedFromTheModelsFolderCountsAsTheFolders) {
  const fs::path company = dir / "company";
  fs::create_directories(company);
  std::ofstream(company / "shackle_data.csv")
      << "kind,description,WLL [t],MBL [t],weight [kg],pin_diameter [mm],bow_diameter [mm],"
         "inside_length [mm],inside_width [mm],visual,scale\n"
         "GP30,derated,15,90,12.5,42,40,165,126,res: shackle.obj,0.42\n";
  const fs::path job = dir / "job";
  const fs::path linked = dir / "linked";
  const fs::path empty = dir / "empty";
  for (const fs::path& folder : {job, linked, empty}) fs::create_directories(folder);
  fs::create_symlink(company / "shackle_data.csv", job / "shackle_data.csv");
  fs::create_symlink(company / "shackle_data.csv", linked / "shackle_data.csv");
  std::ofstream(job / "lift.velm") << "Shackle(s, 'S', kind='GP30')\n";
  const auto wll = [&] {
    return std::dynamic_pointer_cast<velm_rigging::Shackle>(studio.scene().node("S"))
        ->shackle_data_dict()
        .WLL;
  };
  ASSERT_TRUE(studio.open_file((job / "lift.velm").string()));
  ASSERT_EQ(wll(), 15.0);

  studio.gui().console_output()->clear();
  ASSERT_TRUE(studio.save_as((linked / "lift.velm").string()));
  EXPECT_EQ(console_warnings(), std::vector<std::string>{});
  EXPECT_EQ(wll(), 15.0);

  studio.gui().console_output()->clear();
  ASSERT_TRUE(studio.save_as((empty / "lift.velm").string()));
  EXPECT_EQ(
      console_warnings(),
      std::vector<std::string>{
          "Warning: The saved file's folder " + repr_str(empty.string()) +
          " lacks res: shackle_data.csv, which the model read from " + repr_str(job.string()) +
          ": the model is read again from the saved file, whose shackles are checked "
          "without that catalogue"});
  EXPECT_EQ(wll(), 30.0);
}

// The files a model names may be links in its folder to files elsewhere (one definition file, hook
// model and mesh for several jobs), and its catalogue a link to a file of another name: the model
// reads them through the links, and a Save As names each by the name the model gives it, whether
// the folder saved into lacks it or holds the same bytes.
TEST_F(StudioSaveTest, FilesReadThroughLinksAreNamedAsTheModelNamesThem) {
  const fs::path company = folder("company", "2.5", "2.5", true);
  const fs::path job = dir / "job";
  fs::create_directories(job / "defs");
  fs::create_directories(job / "sub");
  for (const char* name : {"bar.crossyoke.csv", "yard_block.hoist.velm", "spool.obj"})
    fs::create_symlink(company / name, job / name);
  const std::string catalogue =
      "kind,description,WLL [t],MBL [t],weight [kg],pin_diameter [mm],bow_diameter [mm],"
      "inside_length [mm],inside_width [mm],visual,scale\n"
      "GP18,derated,15,90,6.85,35,35,148,102,res: shackle.obj,0.35\n";
  std::ofstream(job / "defs/yard.csv") << catalogue;
  fs::create_symlink("../defs/yard.csv", job / "sub/yard_shackle_data.csv");
  std::ofstream(job / "spool.velm") << kSpoolLift;
  const fs::path same = folder("same", "2.5", "2.5", true);
  fs::create_directories(same / "sub");
  std::ofstream(same / "sub/yard_shackle_data.csv") << catalogue;
  folder("empty", std::nullopt, std::nullopt, false);
  const auto wll = [&] {
    return std::dynamic_pointer_cast<velm_rigging::Shackle>(studio.scene().node("Shackle A"))
        ->shackle_data_dict()
        .WLL;
  };
  ASSERT_TRUE(studio.open_file((job / "spool.velm").string()));
  EXPECT_EQ(mass_of("Bar/steel"), 2.5);
  EXPECT_EQ(mass_of("Hook/Block"), 2.5);
  EXPECT_EQ(wll(), 15.0);

  studio.gui().console_output()->clear();
  ASSERT_TRUE(studio.save_as((same / "spool.velm").string()));
  EXPECT_EQ(console_warnings(), std::vector<std::string>{});

  studio.gui().console_output()->clear();
  ASSERT_TRUE(studio.save_as((dir / "empty/spool.velm").string()));
  const auto lacks = [&](const std::string& resource, const std::string& what) {
    return "Warning: The saved file's folder " + repr_str((dir / "empty").string()) + " lacks " +
           resource + ", which the model read from " + repr_str(job.string()) + ": " + what;
  };
  const std::string no_run =
      "the saved file does not run until that file is there; the model shown stays as it was read";
  EXPECT_EQ(
      console_warnings(),
      (std::vector<std::string>{
          lacks("res: yard_block.hoist.velm", no_run), lacks("res: bar.crossyoke.csv", no_run),
          lacks("res: spool.obj",
                "its visual is drawn neither here nor from the saved file until that file "
                "is there"),
          lacks("res: sub/yard_shackle_data.csv",
                "the saved file's shackles are checked without that catalogue")}));
}

// Save As asks before it writes the model script under a new name that is not a model script's
// (a report's, none at all): "Cancel" writes nothing and keeps the model's file, "Write model
// script" writes it. A model script's name (in any case) and a Save of the model's own file ask
// nothing.
TEST_F(StudioSaveTest, SaveAsAsksBeforeWritingAModelScriptUnderAnotherKindOfName) {
  const fs::path model = dir / "lift.velm";
  std::ofstream(model) << "s.new_point('P')\n";
  ASSERT_TRUE(studio.open_file(model.string()));
  std::vector<std::string> asked;
  bool write = false;
  studio.ask_to_write_script = [&](const std::string& name) {
    asked.push_back(name);
    return write;
  };
  const struct {
    std::string name;
    bool asks;
  } rows[] = {{"lift.pdf", true}, {"lift", true}, {"LIFT.VELM", false}, {"lift.py", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path to = dir / row.name;
    for (const bool answer : {false, true}) {
      asked.clear();
      write = answer;
      const bool saved = studio.save_as(to.string());
      EXPECT_EQ(asked, row.asks ? std::vector<std::string>{row.name} : std::vector<std::string>{});
      EXPECT_EQ(saved, answer || !row.asks);
      EXPECT_EQ(fs::exists(to), saved);
      EXPECT_EQ(studio.current_file(), saved ? to.string() : model.string());
      // Saved again under the model's own name, which asks nothing.
      asked.clear();
      ASSERT_TRUE(studio.save());
      EXPECT_TRUE(asked.empty());
      if (saved) {
        ASSERT_TRUE(studio.save_as(model.string()));
        fs::remove(to);
      }
    }
  }
}

}  // namespace
}  // namespace velm::studio
