// Tests for what the studio (apps/velm-studio/studio.cpp, model_files.cpp) says of the files the
// model read and does with them: Save As after Save As, into folders that lack the model's files
// or hold others of the same names, and each file changed on disk under the open model, are
// followed by the studio's solve and report, which must be those of the saved file run by `velm`;
// and the question before a model script is written under a name that is not a model script's.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <chrono>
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
#include "tests/support/write_refusals.h"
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

// The spool's mesh of `triangles` triangles.
std::string spool_mesh(int triangles) {
  std::string out = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n";
  for (int i = 0; i < triangles; ++i) out += i % 2 ? "f 2 4 3\n" : "f 1 2 3\n";
  return out;
}

// The yard's own shackle catalogue: its kind YS of `wll` [t], weighing `kg`.
std::string yard_catalogue(const std::string& wll, const std::string& kg) {
  return "kind,description,WLL [t],MBL [t],weight [kg],pin_diameter [mm],bow_diameter [mm],"
         "inside_length [mm],inside_width [mm],visual,scale\n"
         "YS,yard shackle," +
         wll + ",126," + kg + ",42,40,165,126,res: shackle.obj,0.42\n";
}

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

// Each file the model read, changed on disk by another program under the open model that holds an
// edit not saved yet (the spool made 16 t in the console), is said in the console at the next
// solve and the model is read again from the files on disk with the edit: the studio's solve is
// then `velm run --solve` of the saved file. Changed once more, the next report reads it again:
// the studio's PDF is `velm report`'s of the saved file. A change said once is not said again.
TEST_F(StudioSaveTest, EachFileChangedOnDiskIsSaidAndReadAgainWithTheEditsBeforeASolveAndAReport) {
  const auto shackle_wll = [&] {
    return std::dynamic_pointer_cast<velm_rigging::Shackle>(studio.scene().node("Shackle C"))
        ->shackle_data_dict()
        .WLL;
  };
  const auto triangles = [&] {
    for (const auto& item : studio.gui().view().display_list())
      if (item.kind == gui::DisplayItem::Kind::Visual && item.owner_name == "Spool" &&
          item.has_surface())
        return item.surface_size();
    return size_t{0};
  };
  const struct {
    const char* file;
    std::function<std::string(int)> text;  // the file's text: as it was read (0), then changed
    std::function<double()> shown;         // what the model shows of it
    double values[3];
  } cases[] = {
      {"bar.crossyoke.csv",
       [](int i) {
         return spreader_bar(i == 0 ? "2.5" : i == 1 ? "4.0" : "5.0");
       },
       [&] { return mass_of("Bar/steel"); },
       {2.5, 4.0, 5.0}},
      {"yard_shackle_data.csv",
       [](int i) {
         return yard_catalogue(i == 0 ? "21" : i == 1 ? "17" : "15", "300");
       },
       shackle_wll,
       {21.0, 17.0, 15.0}},
      {"yard_block.hoist.velm",
       [](int i) {
         return yard_block(i == 0 ? "1.6" : i == 1 ? "3.0" : "3.5");
       },
       [&] { return mass_of("Hook/Block"); },
       {1.6, 3.0, 3.5}},
      {"spool.obj",
       [](int i) { return spool_mesh(i + 1); },
       [&] { return static_cast<double>(triangles()); },
       {1.0, 2.0, 3.0}},
  };
  std::string yard = kSpoolLift;
  for (size_t at; (at = yard.find("kind='GP18'")) != std::string::npos;)
    yard.replace(at, 11, "kind='YS'");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path lift = folder(std::string("lift ") + c.file, "2.5", "1.6", true);
    std::ofstream(lift / "yard_shackle_data.csv") << yard_catalogue("21", "300");
    std::ofstream(lift / c.file) << c.text(0);
    std::ofstream(lift / "spool.velm") << yard;
    ASSERT_TRUE(studio.open_file((lift / "spool.velm").string()));
    studio.gui().show();
    QCoreApplication::processEvents();
    studio.gui().run_code("s['Spool'].mass = 16.0", gui::guiEventType::SELECTED_NODE_MODIFIED);
    ASSERT_EQ(c.shown(), c.values[0]);
    const std::string said = "Warning: res: " + std::string(c.file) +
                             " has changed in the model's folder " + repr_str(lift.string()) +
                             " since the model read it: the model is read again from the files "
                             "on disk, with its edits not saved yet";

    std::ofstream(lift / c.file) << c.text(1);
    studio.gui().console_output()->clear();
    ASSERT_TRUE(studio.solve_statics());
    EXPECT_EQ(console_warnings(), std::vector<std::string>{said});
    EXPECT_EQ(c.shown(), c.values[1]);
    EXPECT_EQ(mass_of("Spool"), 16.0);
    EXPECT_TRUE(studio.is_modified());
    const std::vector<std::string> solved = tensions_in(studio.scene());
    ASSERT_TRUE(studio.save());
    const testing::Outcome run = testing::velm_cli({"run", studio.current_file(), "--solve"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(solved, tensions_printed(run.out));
    // Said once: nothing changed since.
    studio.gui().console_output()->clear();
    ASSERT_TRUE(studio.solve_statics());
    EXPECT_EQ(console_warnings(), std::vector<std::string>{});

    studio.gui().run_code("s['Spool'].mass = 15.0", gui::guiEventType::SELECTED_NODE_MODIFIED);
    ASSERT_TRUE(studio.save());
    std::ofstream(lift / c.file) << c.text(2);
    studio.gui().console_output()->clear();
    const auto [in_studio, by_velm] = reports();
    // Then the report's own warnings (the kinds the folder's catalogue gives).
    std::vector<std::string> warned = console_warnings();
    warned.resize(std::min<size_t>(warned.size(), 1));
    EXPECT_EQ(warned, std::vector<std::string>{said.substr(0, said.find(", with"))});
    EXPECT_EQ(c.shown(), c.values[2]);
    EXPECT_EQ(mass_of("Spool"), 15.0);
    EXPECT_EQ(in_studio, by_velm);
  }
}

// The program comes back to the front: the files are compared then, and the model follows them;
// while a solve or a report runs, the comparison waits until it has ended, and then runs. A
// definition file that is gone
// leaves the model shown as it was read, said once, and its solve goes on; the file there again
// as it was says nothing.
TEST_F(StudioSaveTest,
       TheFilesAreComparedWhenTheProgramComesToTheFrontAndNotDuringASolveOrAReport) {
  const fs::path lift = folder("lift", "2.5", "2.5", true);
  std::ofstream(lift / "spool.velm") << kSpoolLift;
  ASSERT_TRUE(studio.open_file((lift / "spool.velm").string()));
  // The comparison waits out a studio that is busy.
  const auto a_second_passes = [] {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  };
  const auto to_front = [&] {
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    a_second_passes();
  };

  std::ofstream(lift / "bar.crossyoke.csv") << spreader_bar("4.0");
  to_front();
  EXPECT_EQ(mass_of("Bar/steel"), 4.0);

  // During a solve: the bar stays the one the solve began with until the solve has ended, however
  // long the comparison has waited.
  std::ofstream(lift / "bar.crossyoke.csv") << spreader_bar("3.0");
  const NodePtr bar = studio.scene().node("Bar");
  bool waited = false, same_during_solve = true;
  studio.scene().gui_solve_func = [&, solve = studio.scene().gui_solve_func](
                                      Scene& scene, const Scene::StopFunc&,
                                      const Scene::FeedbackFunc& feedback) {
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    return solve(
        scene,
        [&] {
          if (!waited) {
            waited = true;
            QThread::msleep(700);
            QCoreApplication::processEvents();
            QThread::msleep(700);
          }
          same_during_solve = same_during_solve && studio.scene().node("Bar") == bar;
          return false;
        },
        feedback);
  };
  studio.gui().run_code("s.solve_statics()", gui::guiEventType::SELECTED_NODE_MODIFIED);
  ASSERT_TRUE(waited);
  EXPECT_TRUE(same_during_solve);
  EXPECT_EQ(mass_of("Bar/steel"), 4.0);
  // Once the solve has ended, the comparison asked for during it runs.
  a_second_passes();
  EXPECT_EQ(mass_of("Bar/steel"), 3.0);

  // So during a report: the file changes once the production has begun.
  velm_reporting::gui::ReportEditor& editor = studio.edit_report();
  ASSERT_TRUE(editor.open_sections((dir / "spool.sections").string()));
  const NodePtr bar_reported = studio.scene().node("Bar");
  bool same_during_report = false;
  QTimer::singleShot(0, [&] {
    ASSERT_NE(editor.progress_dialog(), nullptr);
    std::ofstream(lift / "bar.crossyoke.csv") << spreader_bar("3.5");
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
  });
  editor.after_produce = [&, after = editor.after_produce] {
    same_during_report = studio.scene().node("Bar") == bar_reported;
    after();
  };
  ASSERT_TRUE(editor.produce_pdf((lift / "report.pdf").string()))
      << editor.status_line()->text().toStdString();
  EXPECT_TRUE(same_during_report);
  a_second_passes();
  EXPECT_EQ(mass_of("Bar/steel"), 3.5);

  const std::string gone = "Warning: res: bar.crossyoke.csv is gone from the model's folder " +
                           repr_str(lift.string()) +
                           ", where the model read it: the model does not run until that file "
                           "is there; the model shown stays as it was read";
  const std::string bar_text = spreader_bar("3.5");
  fs::remove(lift / "bar.crossyoke.csv");
  for (const auto& said : {std::vector<std::string>{gone}, std::vector<std::string>{}}) {
    studio.gui().console_output()->clear();
    ASSERT_TRUE(studio.solve_statics());
    EXPECT_EQ(console_warnings(), said);
    EXPECT_EQ(mass_of("Bar/steel"), 3.5);
  }
  std::ofstream(lift / "bar.crossyoke.csv") << bar_text;
  studio.gui().console_output()->clear();
  to_front();
  EXPECT_EQ(console_warnings(), std::vector<std::string>{});
}

// Where the edits not saved yet do not run with a file changed on disk (a shackle hung from a
// padeye that the lifting beam's new definition lacks) and the model's file does, the studio asks
// before the edits go: Cancel keeps the model shown as it was read, and the same files are not
// asked about again; "Read without the edits" reads the model's file again. A model kept so is
// read again once the user has taken out what did not run.
TEST_F(StudioSaveTest, EditsThatDoNotRunWithTheChangedFilesAreDroppedOnlyWhenTheUserSaysSo) {
  const fs::path lift = folder("lift", std::nullopt, "2.5", true);
  const auto bar_with_pad_c = [](const std::string& mass) {
    std::string text = spreader_bar(mass);
    const std::string after = "P_B,2500,0,300,60,0,1,0\n";
    text.insert(text.find(after) + after.size(), "P_C,0,0,300,60,0,1,0\n");
    return text;
  };
  std::ofstream(lift / "bar.crossyoke.csv") << bar_with_pad_c("2.5");
  std::ofstream(lift / "spool.velm") << kSpoolLift;
  ASSERT_TRUE(studio.open_file((lift / "spool.velm").string()));
  const std::string hang_extra =
      "Shackle(s, 'Extra', kind='GP18')\n"
      "s.new_geometriccontact('Contact E', parent='Bar/fixedLP_P_C/P_C', child='Extra/pin', "
      "inside=True)";
  studio.gui().run_code(hang_extra, gui::guiEventType::MODEL_STRUCTURE_CHANGED);
  ASSERT_TRUE(studio.scene().node_exists("Extra"));
  std::vector<std::string> asked;
  bool read = false;
  studio.ask_to_read_without_edits = [&](const std::string& text) {
    asked.push_back(text);
    return read;
  };
  const std::string changed = "Warning: res: bar.crossyoke.csv has changed in the model's folder " +
                              repr_str(lift.string()) + " since the model read it: ";
  const std::string start =
      "res: bar.crossyoke.csv changed on disk, and the model's edits not "
      "saved yet do not run with the files on disk: ";
  const std::string end = "\n\nRead spool.velm again from disk without those edits?";
  // Why they do not run, as the question says it; the console shows its hint on a line of its own.
  const auto first_line = [](const std::string& text) { return text.substr(0, text.find('\n')); };
  const auto why = [&] {
    if (asked.size() != 1 || !asked[0].starts_with(start) || !asked[0].ends_with(end))
      return std::string();
    return asked[0].substr(start.size(), asked[0].size() - start.size() - end.size());
  };

  std::ofstream(lift / "bar.crossyoke.csv") << spreader_bar("3.0");
  studio.gui().console_output()->clear();
  ASSERT_TRUE(studio.solve_statics());
  ASSERT_NE(why(), "") << (asked.empty() ? "nothing asked" : asked[0]);
  EXPECT_NE(why().find("P_C"), std::string::npos) << why();
  EXPECT_EQ(console_warnings(),
            (std::vector<std::string>{
                changed + "the model shown stays as it was read",
                "Warning: The model does not run with the files on disk, and the model shown "
                "stays as it was read: " +
                    first_line(why())}));
  EXPECT_TRUE(studio.scene().node_exists("Extra"));
  EXPECT_EQ(mass_of("Bar/steel"), 2.5);
  // Asked once about the same files.
  asked.clear();
  studio.gui().console_output()->clear();
  ASSERT_TRUE(studio.solve_statics());
  EXPECT_EQ(asked, std::vector<std::string>{});
  EXPECT_EQ(console_warnings(), std::vector<std::string>{});

  std::ofstream(lift / "bar.crossyoke.csv") << spreader_bar("3.5");
  read = true;
  asked.clear();
  studio.gui().console_output()->clear();
  studio.follow_files_on_disk();
  ASSERT_NE(why(), "");
  EXPECT_EQ(console_warnings(),
            (std::vector<std::string>{changed + "the model is read again from the files on disk",
                                      "Warning: The model is read again from " +
                                          repr_str((lift / "spool.velm").string()) +
                                          " without the edits not saved yet, which do not run "
                                          "with the files on disk: " +
                                          first_line(why())}));
  EXPECT_FALSE(studio.scene().node_exists("Extra"));
  EXPECT_EQ(mass_of("Bar/steel"), 3.5);
  EXPECT_FALSE(studio.is_modified());

  // Kept as it was read, the model is tried again once the user has changed it: without the edit
  // that did not run, it follows the files on disk.
  std::ofstream(lift / "bar.crossyoke.csv") << bar_with_pad_c("2.5");
  studio.follow_files_on_disk();
  studio.gui().run_code(hang_extra, gui::guiEventType::MODEL_STRUCTURE_CHANGED);
  std::ofstream(lift / "bar.crossyoke.csv") << spreader_bar("4.0");
  read = false;
  studio.follow_files_on_disk();
  ASSERT_EQ(mass_of("Bar/steel"), 2.5);
  studio.gui().run_code("s.delete('Contact E')\ns.delete('Extra')",
                        gui::guiEventType::MODEL_STRUCTURE_CHANGED);
  asked.clear();
  studio.gui().console_output()->clear();
  studio.follow_files_on_disk();
  EXPECT_EQ(asked, std::vector<std::string>{});
  EXPECT_EQ(console_warnings(),
            std::vector<std::string>{changed + "the model is read again from the files on disk"});
  EXPECT_EQ(mass_of("Bar/steel"), 4.0);
}

// A file is read again only where its size or its modification time differ from those it had
// when its bytes were read: other bytes of the same size under the same time are not seen (a
// large mesh is not read at every solve), and the same bytes under another time are learnt anew.
TEST_F(StudioSaveTest, AFileIsReadAgainOnlyWhereItsSizeOrModificationTimeDiffer) {
  const fs::path lift = folder("lift", std::nullopt, std::nullopt, true);
  const fs::path mesh = lift / "spool.obj";
  const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(mesh, an_hour_ago);
  auto scene = std::make_shared<Scene>();
  scene->resource_provider()->set_model_dir(lift);
  scene->run_code(
      "s.new_rigidbody('Spool')\n"
      "s.new_visual('Spool/visual', parent='Spool', path='res: spool.obj')\n");
  ModelFiles files;
  files.take_in(*scene, lift.string());
  const auto other = [&] {
    std::vector<std::string> out;
    for (const ModelFile& f : files.compare_with(*scene, lift.string()).other)
      out.push_back(f.resource);
    return out;
  };
  std::string changed = kSpoolMesh;
  changed[changed.find("v 1 0 0")] = 'w';
  ASSERT_EQ(changed.size(), std::string(kSpoolMesh).size());
  std::ofstream(mesh) << changed;
  fs::last_write_time(mesh, an_hour_ago);
  EXPECT_EQ(other(), std::vector<std::string>{});
  fs::last_write_time(mesh, an_hour_ago + std::chrono::seconds(1));
  EXPECT_EQ(other(), std::vector<std::string>{"res: spool.obj"});
  std::ofstream(mesh) << kSpoolMesh;
  fs::last_write_time(mesh, an_hour_ago + std::chrono::seconds(2));
  EXPECT_EQ(other(), std::vector<std::string>{});
  // Learnt: the stamp stands for the bytes read.
  std::ofstream(mesh) << changed;
  fs::last_write_time(mesh, an_hour_ago + std::chrono::seconds(2));
  EXPECT_EQ(other(), std::vector<std::string>{});
}

// After a Save As into a folder that lacks the catalogue of the model's own shackle kind (with or
// without the lifting beam's definition), the saved file does not run there and the model shown
// keeps what it read, its catalogue too: a statement reads the shackle's MBL.
TEST_F(StudioSaveTest, AModelThatStaysAsItWasReadAfterSaveAsKeepsItsCatalogue) {
  std::string yard = kSpoolLift;
  for (size_t at; (at = yard.find("kind='GP18'")) != std::string::npos;)
    yard.replace(at, 11, "kind='YS'");
  const fs::path lift = folder("lift", "2.5", "2.5", true);
  std::ofstream(lift / "yard_shackle_data.csv") << yard_catalogue("21", "300");
  std::ofstream(lift / "spool.velm") << yard;
  folder("empty", std::nullopt, std::nullopt, false);
  folder("no catalogue", "2.5", "2.5", true);
  for (const char* to : {"empty", "no catalogue"}) {
    SCOPED_TRACE(to);
    ASSERT_TRUE(studio.open_file((lift / "spool.velm").string()));
    ASSERT_TRUE(studio.save_as((dir / to / "spool.velm").string()));
    const std::vector<std::string> said = console_warnings();
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const std::string& line) {
      return line.ends_with("the model shown stays as it was read") ||
             line.find("the model shown stays as it was read: ") != std::string::npos;
    }));
    studio.gui().console_output()->clear();
    studio.gui().run_code("print(s['Shackle A'].MBL)", gui::guiEventType::SELECTED_NODE_MODIFIED);
    EXPECT_EQ(studio.gui().error_label()->text().toStdString(), "");
    EXPECT_TRUE(studio.gui().console_output()->toPlainText().split('\n').contains("126.0"))
        << studio.gui().console_output()->toPlainText().toStdString();
    // Nothing new is said at the next solve.
    studio.gui().console_output()->clear();
    studio.solve_statics();
    EXPECT_EQ(console_warnings(), std::vector<std::string>{});
  }
}

// The files a model names may be links in its folder to files elsewhere (one definition file,
// hook model and mesh for several jobs), and its catalogue a link to a file of another name: the
// model reads them through the links, and a Save As names each by the name the model gives it,
// whether the folder saved into lacks it or holds the same bytes.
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
      "the saved file does not run until that file is there; the model shown stays as it was "
      "read";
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
  testing::expect_name_question(
      dir, {{"lift.pdf", true}, {"lift", true}, {"LIFT.VELM", false}, {"lift.py", false}}, write,
      asked,
      [&](const fs::path& to) {
        const bool saved = studio.save_as(to.string());
        EXPECT_EQ(studio.current_file(), saved ? to.string() : model.string());
        return saved;
      },
      [&](const fs::path&) {
        // Saved again under the new name, which asks nothing, then under the model's own.
        asked.clear();
        ASSERT_TRUE(studio.save());
        EXPECT_TRUE(asked.empty());
        ASSERT_TRUE(studio.save_as(model.string()));
      });
}

// No save of the studio writes over a file of another kind than the one it writes, whatever its
// name: Save As not over a report's PDF, "Save sections..." not over a model script or a PDF,
// "Produce PDF..." not over a model script or a sections file. Each is refused with what the file
// is, before any question and before anything is written; a report goes over a report.
TEST_F(StudioSaveTest, NoSaveWritesOverAFileOfAnotherKind) {
  const fs::path lift = folder("lift", "2.5", "2.5", true);
  std::ofstream(lift / "spool.velm") << kSpoolLift;
  ASSERT_TRUE(studio.open_file((lift / "spool.velm").string()));
  velm_reporting::gui::ReportEditor& editor = studio.edit_report();
  ASSERT_TRUE(editor.open_sections((dir / "spool.sections").string()));
  std::vector<std::string> asked;
  studio.ask_to_write_script = [&](const std::string& name) {
    asked.push_back(name);
    return true;
  };
  editor.ask_to_write_sections = studio.ask_to_write_script;
  const fs::path report = lift / "old report.pdf";
  std::ofstream(report) << "%PDF-1.4\n% a report\n";
  const fs::path script = lift / "other lift.velm";
  std::ofstream(script) << "s.new_point('P')\n";
  const fs::path sections = lift / "kept.txt";
  std::ofstream(sections) << kSpoolSections;
  const auto text_of = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const auto refused = [](const fs::path& file, const std::string& what, const char* written) {
    return "ValueError: " + file.string() + " is " + what + ": " + written +
           " written there would replace it";
  };
  const struct {
    const char* how;
    fs::path over;
    std::function<bool()> save;
    std::function<std::string()> shown;
    std::string said;
  } rows[] = {
      {"Save As over a PDF", report, [&] { return studio.save_as(report.string()); },
       [&] { return studio.gui().error_label()->text().toStdString(); },
       refused(report, "a PDF file", "a model script")},
      {"Save sections over a model script", script,
       [&] { return editor.save_sections(script.string()); },
       [&] { return editor.status_line()->text().toStdString(); },
       refused(script, "a model script", "a sections file")},
      {"Save sections over a PDF", report, [&] { return editor.save_sections(report.string()); },
       [&] { return editor.status_line()->text().toStdString(); },
       refused(report, "a PDF file", "a sections file")},
      {"Produce PDF over a model script", script,
       [&] { return editor.produce_pdf(script.string()); },
       [&] { return editor.status_line()->text().toStdString(); },
       refused(script, "a model script", "a PDF file")},
      {"Produce PDF over a sections file", sections,
       [&] { return editor.produce_pdf(sections.string()); },
       [&] { return editor.status_line()->text().toStdString(); },
       refused(sections, "a sections file", "a PDF file")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.how);
    const std::string before = text_of(row.over);
    asked.clear();
    EXPECT_FALSE(row.save());
    const std::string shown = row.shown();
    EXPECT_EQ(shown.substr(0, shown.find('\n')), row.said);
    EXPECT_EQ(asked, std::vector<std::string>{});
    EXPECT_EQ(text_of(row.over), before);
  }
  EXPECT_TRUE(editor.produce_pdf(report.string())) << editor.status_line()->text().toStdString();
}

}  // namespace
}  // namespace velm::studio
