// Tests for apps/velm/cli.cpp: the command line, run in-process.
#include "apps/velm/cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/apps/cli_outcome.h"
#include "tests/support/test_support.h"
#include "tests/velm_reporting/pdf/pdf_reading.h"
#include "velm/core/channels.h"
#include "velm/core/object.h"
#include "velm/core/script_names.h"
#include "velm/core/text.h"
#include "velm/core/version.h"

namespace velm {
namespace {

using testing::Outcome;
using testing::velm_cli;

// A model script in a folder of its own, removed after the test.
class ScriptFile {
 public:
  explicit ScriptFile(const std::string& text)
      : folder_(testing::new_scratch_folder("velm_cli_script_")),
        path_(folder_ /
              (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
               ".velm")) {
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~ScriptFile() { std::filesystem::remove_all(folder_); }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path folder_, path_;
};

TEST(Cli, PrintsWhatTheScriptPrints) {
  const Outcome r = velm_cli(
      {"-c", "print((1,), [1, 2.0, 'a', None, True], {'k': -1e-05})\nprint(FrictionType.Pinned)"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "(1,) [1, 2.0, 'a', None, True] {'k': -1e-05}\nFrictionType.Pinned\n");
  EXPECT_EQ(r.err, "");
}

TEST(Cli, RunsAModelScriptFile) {
  const ScriptFile file(R"(# lifting plan
note = '''two
lines'''
data = dict_of(
    a=1,
    b=[2.5,
       'x'],
)
print(note, data)
)");
  script_builtins().set("dict_of",
                        make_function("dict_of", ParamList({}, true), [](const BoundArgs& a) {
                          Dict d;
                          for (const auto& [k, v] : a.extra()) d.set(Value(k), v);
                          return Value(std::move(d));
                        }));
  const Outcome r = velm_cli({"run", file.path()});
  script_builtins().erase("dict_of");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "two\nlines {'a': 1, 'b': [2.5, 'x']}\n");
  EXPECT_EQ(r.err, "");
}

// Runs that follow each other in one process each check their model against the catalogue of
// its own folder: a catalogue that derates GP30 counts for the model beside it, and for no other.
TEST(Cli, EachRunTakesTheCatalogueBesideItsModel) {
  const std::string model =
      "sh = Shackle(s, 'S', kind='GP30')\nprint(sh.shackle_data_dict['WLL'], sh.MBL)\n";
  const ScriptFile derated(model), plain(model);
  std::ofstream(std::filesystem::path(derated.path()).parent_path() / "shackle_data.csv")
      << "kind,description,WLL [t],MBL [t],weight [kg],pin_diameter [mm],bow_diameter [mm],"
         "inside_length [mm],inside_width [mm],visual,scale\n"
         "GP30,derated,15,90,12.5,42,40,165,126,res: shackle.obj,0.42\n";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const Outcome own = velm_cli({"run", derated.path()});
    EXPECT_EQ(own.code, 0) << own.err;
    EXPECT_EQ(own.out, "15.0 90.0\n");
    const Outcome project = velm_cli({"run", plain.path()});
    EXPECT_EQ(project.code, 0) << project.err;
    EXPECT_EQ(project.out, "30.0 180.0\n");
  }
  velm_cli({"run", derated.path()});
  const Outcome command = velm_cli({"-c", model});
  EXPECT_EQ(command.out, "30.0 180.0\n");
}

TEST(Cli, AFailingScriptReportsKindMessageAndLine) {
  struct Row {
    std::vector<std::string> args;
    const char* out;
    const char* err;
  };
  const Row rows[] = {
      {{"-c", "print('before')\nx = foo"},
       "before\n",
       "NameError: name 'foo' is not defined (line 2)\n"},
      {{"-c", "print('never')\ndef f(): pass"},
       "",
       "SyntaxError: 'def' is not allowed in a model script (line 2)\n"},
      {{"-c", "import os"}, "", "ModuleNotFoundError: No module named 'os' (line 1)\n"},
      {{"-c", "__import__('os')"}, "", "NameError: name '__import__' is not defined (line 1)\n"},
      {{"-c", "open('x')"}, "", "NameError: name 'open' is not defined (line 1)\n"},
      {{"-c", "f = lambda: 1"},
       "",
       "SyntaxError: 'lambda' is not allowed in a model script (line 1)\n"},
      {{"-c", "for i in x: pass"},
       "",
       "SyntaxError: 'for' is not allowed in a model script (line 1)\n"},
      {{"-c", "x = " + std::string(101, '(') + "1" + std::string(101, ')')},
       "",
       "SyntaxError: expression nested too deeply (more than 100 levels) (line 1)\n"},
      // A hint that follows a message stands on the line after it, no blank line between.
      {{"-c",
        "s.new_point('H')\ns.new_circle('C1', parent='H')\n"
        "s.new_point('L', position=(0, 0, -5))\ns.new_circle('C2', parent='L')\n"
        "RiggingString(s, 'rig', upper='C1', lower='C2', model_yml='shackles: []\\n"
        "connections: []\\ncables:\\n- {n_points: 2, length: 20, wire_type: HMPE, diameter: 20, "
        "kgm: -1, EA: -1}\\n')"},
       "length = 20\nwire_type = HMPE\ndiameter = 20\n",
       "KeyError: Missing key 'MBL' in cables[0] of the rigging-string model (line 5)\nhint: "
       "Give "
       "MBL_total, the minimum breaking load [t] of the sling or grommet, or -1 to estimate it; "
       "MBL "
       "is its key in older files\n"},
      {{"run", "/nonexistent/model.velm"},
       "",
       "FileNotFoundError: [Errno 2] No such file or directory: '/nonexistent/model.velm'\n"},
      {{"run", ::testing::TempDir()}, "", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.back());
    const Outcome r = velm_cli(row.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, row.out);
    if (row.err)
      EXPECT_EQ(r.err, row.err);
    else
      EXPECT_TRUE(r.err.starts_with("IsADirectoryError: [Errno 21] Is a directory: ")) << r.err;
  }
}

TEST(Cli, UsageErrorsExitWithTwo) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"run"}, "run needs an argument"},
      {{"-c"}, "-c needs an argument"},
      {{"frobnicate"},
       "unrecognized argument: frobnicate; a command comes first: run FILE, -c TEXT or report "
       "MODEL"},
      {{"run", "a.velm", "b.velm"}, "unrecognized argument: b.velm"},
      {{"-c", "x = 1", "--frobnicate"}, "unrecognized argument: --frobnicate"},
      {{"--solve"}, "nothing to run"},
      // An empty file name would save nothing and still report success.
      {{"-c", "x = 1", "--save", ""}, "--save needs a file name"},
      // Said twice, one would silently win over the other.
      {{"-c", "print(1)", "--save", "a.velm", "--save", "b.velm"}, "--save given twice"},
      {{"run", "a.velm", "--solve", "--solve"}, "--solve given twice"},
      {{"-c", "print(1)", "--verbose", "--save", "a.velm", "--verbose"}, "--verbose given twice"},
      {{"report", "m.velm", "--out", "a.pdf", "--out", "b.pdf"}, "--out given twice"},
      {{"report", "m.velm", "--out", "a.pdf", "--sections", "a", "--sections", "b"},
       "--sections given twice"},
      {{"report", "m.velm", "--save-scene", "a", "--out", "a.pdf", "--save-scene", "b"},
       "--save-scene given twice"},
      // An option where a value would stand: the value was left out, and no file is named after
      // the option.
      {{"run", "m.velm", "--save", "--solve"}, "--save needs a file name, got the option --solve"},
      {{"run", "m.velm", "--save", "-c", "x = 1"}, "--save needs a file name, got the option -c"},
      {{"-c", "--verbose"}, "-c needs a text to run, got the option --verbose"},
      {{"report", "m.velm", "--out", "--sections", "s"},
       "--out needs a file name, got the option --sections"},
      {{"report", "m.velm", "--sections", "--out", "a.pdf"},
       "--sections needs a file name, got the option --out"},
      {{"report", "m.velm", "--out", "a.pdf", "--save-scene", "--verbose"},
       "--save-scene needs a file name, got the option --verbose"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const Outcome r = velm_cli(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("usage: velm run FILE")) << r.err;
    EXPECT_TRUE(r.err.ends_with(std::string("velm: error: ") + c.error + "\n")) << r.err;
  }
}

// The failure of --solve is the command's own error line: --verbose, which prints the logs' info
// lines, does not print it again.
TEST(Cli, AFailedSolveIsSaidOnceAlsoWhenVerbose) {
  const std::string loose = "s.new_rigidbody('B', mass=1.0, fixed=False)";
  for (const bool verbose : {false, true}) {
    SCOPED_TRACE(verbose);
    std::vector<std::string> args{"-c", loose, "--solve"};
    if (verbose) args.push_back("--verbose");
    const Outcome r = velm_cli(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("Statics did not converge")) << r.err;
    size_t said = 0;
    for (size_t at = 0; (at = r.err.find("did not converge", at)) != std::string::npos; ++at)
      ++said;
    EXPECT_EQ(said, 1u) << r.err;
  }
}

// A sections file given where the model stands would run as a script that makes nothing: refused,
// saying how to give it. A model whose text is some other literal still runs.
TEST(Cli, ASectionsFileGivenAsAModelSaysHowToGiveIt) {
  const velm_reporting::testing::ScratchFolder folder;
  const std::string sections = folder.file("my_lift.sections");
  std::ofstream(sections, std::ios::binary)
      << "[('TackleStudySection', {'lifted_object_mass_node_name': 'Module'})]\n";
  const std::string said = "velm: error: " + sections +
                           " is a sections file, not a model script: give it to the report of a "
                           "model, velm report MODEL --out FILE.pdf --sections " +
                           sections + "\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"run", sections},
        std::vector<std::string>{"run", sections, "--solve"},
        std::vector<std::string>{"report", sections, "--out", folder.file("a.pdf")}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Outcome r = velm_cli(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.ends_with(said)) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(folder.file("a.pdf")));

  const std::string literal = folder.file("literal.velm");
  std::ofstream(literal, std::ios::binary) << "[('a', 1), ('b', 2)]\n";
  const Outcome r = velm_cli({"run", literal});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// A file of another kind given as the model or as the sections is told by its first bytes, its
// first row or its name's ending, and refused before any work with what it is and how to give it,
// not read in the syntax of a model script or a sections file.
TEST(Cli, AFileOfAnotherKindGivenAsTheModelOrTheSectionsSaysWhatItIs) {
  const velm_reporting::testing::ScratchFolder folder;
  const auto write = [&](const std::string& name, const std::string& text) {
    const std::string path = folder.file(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  };
  const std::string pdf = write("lift.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n");
  const std::string catalogue =
      write("my_shackle_data.csv", "kind,description,WLL [t],MBL [t]\nGP9,x,9,54\n");
  const std::string header_only = write("gear.csv", "\xef\xbb\xbfkind,description,WLL [t]\n");
  const std::string beam = write("beam.crossyoke.csv", "# a beam\n[settings],key,value\n");
  const std::string crane = write("jib.crane.csv", "[settings],key,value\nboom_hinge_x,2\n");
  const std::string definition = write("plain.csv", "\n# no name\n[Frames],name,x\n");
  const std::string model = write("lift.velm", "s.new_point('A')\n");
  const std::string other_tool =
      write("catalogue.csv", ",,,\nType,Desc,SWL (te),MBL (te),Weight (kg)\nG9,x,9,54,1\n");
  const std::string notes = write("notes.txt", "WLL of the GP9: 9 t\n");
  const std::string empty = write("empty.sections", "");
  const std::string pdf_said = " is a PDF file, not ";
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string said;
  };
  const std::string sections_are =
      ", not a sections file: a sections file holds the report's sections as the report editor "
      "saves them, [('TackleStudySection', {...})]";
  const Row rows[] = {
      {"a PDF as the model",
       {"run", pdf},
       pdf + pdf_said +
           "a model script: velm report MODEL --out FILE.pdf writes one, the report of the model "
           "script MODEL; give the model script"},
      {"a catalogue as the model",
       {"report", catalogue, "--out", folder.file("a.pdf")},
       catalogue +
           " is a shackle catalogue, not a model script: a model reads every file whose name ends "
           "in \"shackle_data.csv\" in its folder and the folders below it; run that model"},
      {"a catalogue by its header",
       {"run", header_only, "--solve"},
       header_only +
           " is a shackle catalogue, not a model script: a model reads every file whose name ends "
           "in \"shackle_data.csv\" in its folder and the folders below it; run that model"},
      {"a lifting beam's definition file",
       {"run", beam},
       beam +
           " is the definition file of a lifting beam, not a model script: a model loads it into a "
           "lifting beam, CrossYoke(s, 'Beam') and then s['Beam'].path = 'res: "
           "beam.crossyoke.csv'; run that model"},
      {"a crane's definition file",
       {"run", crane},
       crane +
           " is the definition file of a crane, not a model script: a model loads it into a crane, "
           "Crane(s, 'Crane') and then s['Crane'].path = 'res: jib.crane.csv'; run that model"},
      {"a definition file by its tables",
       {"run", definition},
       definition +
           " is a definition file of a crane or a lifting beam, not a model script: a model loads "
           "one, its name ending in \"crane.csv\" or \"crossyoke.csv\", into a crane or a lifting "
           "beam, Crane(s, 'Crane') or CrossYoke(s, 'Beam') and then its path = 'res: <file "
           "name>'; run that model"},
      {"a PDF as the sections",
       {"report", model, "--out", folder.file("a.pdf"), "--sections", pdf},
       "--sections " + pdf + " is a PDF file" + sections_are},
      {"a catalogue as the sections",
       {"report", model, "--out", folder.file("a.pdf"), "--sections", catalogue},
       "--sections " + catalogue + " is a shackle catalogue" + sections_are},
      {"a catalogue of another tool, by its titles",
       {"run", other_tool},
       other_tool +
           " is a shackle catalogue, not a model script: a model reads every file whose name ends "
           "in \"shackle_data.csv\" in its folder and the folders below it; run that model"},
      {"a model as the sections",
       {"report", model, "--out", folder.file("a.pdf"), "--sections", model},
       "--sections " + model + " is a model script" + sections_are +
           "; a model script is given as the model, velm report " + model + " --out FILE.pdf"},
      {"a text of no kind as the sections",
       {"report", model, "--out", folder.file("a.pdf"), "--sections", notes},
       "--sections " + notes +
           " is not a sections file: a sections file holds the report's "
           "sections as the report editor saves them, "
           "[('TackleStudySection', {...})]"},
      {"an empty sections file",
       {"report", model, "--out", folder.file("a.pdf"), "--sections", empty},
       "--sections " + empty +
           " is empty: a sections file holds the report's sections as the "
           "report editor saves them, [('TackleStudySection', {...})]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome r = velm_cli(row.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.ends_with("velm: error: " + row.said + "\n")) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(folder.file("a.pdf")));

  // A model script is told by its name: a first statement that reads as a catalogue's titles runs.
  const std::string titles_like = write(
      "weight.velm", "s.new_rigidbody('Weight', mass=1.0,\n                position=(0, 0, 0))\n");
  const Outcome r = velm_cli({"run", titles_like});
  EXPECT_EQ(r.code, 0) << r.err;
}

// A name that is not known, near one that is, says which one may have been meant: a command or an
// option, a keyword argument, an attribute or property, a class or other name of a script, an
// enumeration's member, a node, a report section class, the lifted object's body. A name near
// none says nothing more.
TEST(Cli, ANameNearAKnownOneSaysWhichMayHaveBeenMeant) {
  const velm_reporting::testing::ScratchFolder folder;
  const auto write = [&](const std::string& name, const std::string& text) {
    const std::string path = folder.file(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  };
  const std::filesystem::path examples = std::filesystem::path(VELM_SOURCE_DIR) / "examples";
  const std::string first_lift = (examples / "first_lift.velm").string();
  const std::string point = write("point.velm", "s.new_point('P')\n");
  int files = 0;
  const auto sections = [&](const std::string& text) {
    return write("my" + std::to_string(++files) + ".sections", text);
  };
  const std::string commands = "a command comes first: run FILE, -c TEXT or report MODEL";
  const std::string grommet =
      "s.new_point('A')\ns.new_point('B')\nRopeLoop(s, 'G', connections=('A', 'B'))\n";
  struct Row {
    std::vector<std::string> args;
    int code;
    std::string err;  // what standard error ends with
  };
  const Row rows[] = {
      // The command line: the commands, and the one option near.
      {{"my_lift.velm"},
       2,
       "velm: error: unrecognized argument: my_lift.velm; " + commands +
           "; did you mean 'velm run my_lift.velm'?\n"},
      {{"solve", "my_lift.velm"},
       2,
       "velm: error: unrecognized argument: solve; " + commands + "\n"},
      {{"run", "my_lift.velm", "--solv"},
       2,
       "velm: error: unrecognized argument: --solv; did you mean '--solve'?\n"},
      {{"-c", "x = 1", "--frobnicate"}, 2, "velm: error: unrecognized argument: --frobnicate\n"},
      // An option's word spelled out, or its typo, means the option.
      {{"report", "my_lift.velm", "--ouput", "a.pdf"},
       2,
       "velm: error: unrecognized argument: --ouput; did you mean '--out'?\n"},
      {{"report", "my_lift.velm", "--output", "a.pdf"},
       2,
       "velm: error: unrecognized argument: --output; did you mean '--out'?\n"},
      // An attribute or property, read or set, of a node and of a record; names of three or four
      // letters too.
      {{"-c", grommet + "s['G'].tensoin"},
       1,
       "AttributeError: 'RopeLoop' object has no attribute 'tensoin' (line 4)\nhint: did you "
       "mean 'tension'?\n"},
      {{"-c", "s.new_rigidbody('B')\ns['B'].mas = 3"},
       1,
       "AttributeError: 'RigidBody' object has no attribute 'mas' (line 2)\nhint: did you mean "
       "'mass'?\n"},
      {{"-c", "RopeLoopUserProperties().lenght"},
       1,
       "AttributeError: 'RopeLoopUserProperties' object has no attribute 'lenght' (line "
       "1)\nhint: "
       "did you mean 'length'?\n"},
      {{"-c", "s.new_rigidbody('B')\ns['B'].frobnicate"},
       1,
       "AttributeError: 'RigidBody' object has no attribute 'frobnicate' (line 2)\n"},
      // A class, and a name the script made.
      {{"-c", "RopeLopp(s, 'G')"},
       1,
       "NameError: name 'RopeLopp' is not defined (line 1)\nhint: did you mean 'RopeLoop'?\n"},
      {{"-c", "frame = s.new_frame('F')\nprint(fraem.name)"},
       1,
       "NameError: name 'fraem' is not defined (line 2)\nhint: did you mean 'frame'?\n"},
      // An enumeration's member.
      {{"-c", "FrictionType.Pinnd"},
       1,
       "AttributeError: type object 'FrictionType' has no attribute 'Pinnd' (line 1)\nhint: did "
       "you mean 'Pinned'?\n"},
      // A package class's keyword.
      {{"-c", "Shackle(s, 'S', knd='GP18')"},
       1,
       "TypeError: Shackle() got an unexpected keyword argument 'knd' (line 1)\nhint: did you "
       "mean 'kind'?\n"},
      // A keyword argument of a call, and of a section in a sections file.
      {{"-c", "RopeLoopUserProperties(lenght=10)"},
       1,
       "TypeError: RopeLoopUserProperties() got an unexpected keyword argument 'lenght' (line 1)"
       "\nhint: did you mean 'length'?\n"},
      {{"report", point, "--out", folder.file("a.pdf"), "--sections",
        sections("[('TackleStudySection', {'cog_delta': (0.3, 0.2, 0.0)})]")},
       1,
       "TypeError: sections file " + repr_str(folder.file("my1.sections")) +
           ": TackleStudySection() got an unexpected keyword argument 'cog_delta'\nhint: did you "
           "mean 'cog_deltas'?\n"},
      // A section class: the classes there are.
      {{"report", point, "--out", folder.file("a.pdf"), "--sections",
        sections("[('TackleStudySectoin', {})]")},
       1,
       "ValueError: sections file " + repr_str(folder.file("my2.sections")) +
           ": Unknown report section class 'TackleStudySectoin'\nhint: did you mean "
           "'TackleStudySection'? The report section classes: 'TackleStudySection'\n"},
      // A node: the nearest name, in any case; none where no name is near.
      {{"-c", "s.new_rigidbody('Skid')\ns['skid'].mass = 3"},
       1,
       "ValueError: No node with name 'skid' (line 2)\nhint: did you mean 'Skid'?\n"},
      {{"-c", "s.new_rigidbody('Skid')\ns['Hook']"},
       1,
       "ValueError: No node with name 'Hook' (line 2)\n"},
      // The lifted object: the body near, and the bodies there are.
      {{"report", first_lift, "--out", folder.file("a.pdf"), "--sections",
        sections("[('TackleStudySection', {'lifted_object_mass_node_name': 'Skidd'})]")},
       1,
       "Error: section 'Rigging analysis' failed: COG variation is enabled but the node selected "
       "to vary the CoG on does not exist: Skidd\nhint: did you mean 'Skid'? Set "
       "lifted_object_mass_node_name to the lifted object (a RigidBody node); a sections file sets "
       "it. The bodies of the scene: 'Skid', 'Padeye 1', 'Padeye 2', 'Padeye 3', 'Padeye 4', "
       "'Shackle 1', 'Shackle 2', 'Shackle 3', 'Shackle 4'\n"},
      // A read-only property set another way: how.
      {{"-c",
        "s.new_point('A')\ns.new_point('B')\nRopeLoop(s, 'G', connections=('A', 'B'))\n"
        "s['G'].friction_type = (FrictionType.Pinned, FrictionType.No)"},
       1,
       "AttributeError: property 'friction_type' of 'RopeLoop' object has no setter (line 4)\n"
       "hint: set it with update_connections(friction_type=...), which sets the connections and "
       "their friction vectors together, checked as one\n"},
      // A name to import, a module's function, a module and a module of a package; none near.
      {{"-c", "from velm_rigging import Shakle"},
       1,
       "ImportError: cannot import name 'Shakle' from 'velm_rigging' (line 1)\nhint: did you mean "
       "'Shackle'?\n"},
      {{"-c", "from velm_rigging.gear_specs import IMCA_pin_diamter"},
       1,
       "ImportError: cannot import name 'IMCA_pin_diamter' from 'velm_rigging.gear_specs' (line "
       "1)\nhint: did you mean 'IMCA_pin_diameter'?\n"},
      {{"-c", "import velm_riging"},
       1,
       "ModuleNotFoundError: No module named 'velm_riging' (line 1)\nhint: did you mean "
       "'velm_rigging'?\n"},
      {{"-c", "from velm_rigging.helpers.grip_sweeep import make_friction_loadcases"},
       1,
       "ModuleNotFoundError: No module named 'velm_rigging.helpers.grip_sweeep' (line 1)\nhint: "
       "did you mean 'velm_rigging.helpers.grip_sweep'?\n"},
      {{"-c", "import os"}, 1, "ModuleNotFoundError: No module named 'os' (line 1)\n"},
      // A shackle's kind; one that differs only by case says so instead.
      {{"-c", "Shackle(s, 'S', kind='GX300')"},
       1,
       "ValueError: No data available for a Shackle of kind GX300. Available values printed "
       "above (line 1)\nhint: did you mean 'GP300'?\n"},
      // A node's name where the node is wanted.
      {{"-c",
        "s.new_rigidbody('Skid')\nTackleStudy(s)\n"
        "s['Rigging Analysis'].lifted_object_tilt_node = 'Skid'"},
       1,
       "TypeError: lifted_object_tilt_node should be Node, got str 'Skid' (line 3)\nhint: write "
       "s['Skid'] for the node of that name\n"},
      {{"-c", "TackleStudy(s)\ns['Rigging Analysis'].hoist1 = 'Hoist 1'"},
       1,
       "TypeError: hoist1 should be Hoist, got str 'Hoist 1' (line 2)\nhint: write s['Hoist 1'] "
       "for the node of that name\n"},
      // A node's name written bare, as a setting or in a tuple, and a name near a node's.
      {{"-c", "s.new_rigidbody('Tank')\ns.new_point('P', parent=Tank)"},
       1,
       "NameError: name 'Tank' is not defined (line 2)\nhint: write s['Tank'] for the node of "
       "that name\n"},
      {{"-c", grommet + "RopeLoop(s, 'H', connections=(A, 'B'))"},
       1,
       "NameError: name 'A' is not defined (line 4)\nhint: write s['A'] for the node of that "
       "name\n"},
      {{"-c", "s.new_rigidbody('Tank')\ns.new_point('P', parent=Tnak)"},
       1,
       "NameError: name 'Tnak' is not defined (line 2)\nhint: did you mean s['Tank']?\n"},
      // A text without its quotes, where a setting stands; not elsewhere.
      {{"-c", "Shackle(s, 'S', kind=GP18)"},
       1,
       "NameError: name 'GP18' is not defined (line 1)\nhint: a text is written in quotes: "
       "'GP18'\n"},
      {{"-c", "s.new_point('P')\ns['P'].name = Hook"},
       1,
       "NameError: name 'Hook' is not defined (line 2)\nhint: a text is written in quotes: "
       "'Hook'\n"},
      {{"-c", "print(Hook)"}, 1, "NameError: name 'Hook' is not defined (line 1)\n"},
      {{"-c", "Hook.name = 'P'"}, 1, "NameError: name 'Hook' is not defined (line 1)\n"},
      // Python's constants in another case.
      {{"-c", "s.new_rigidbody('B', fixed=false)"},
       1,
       "NameError: name 'false' is not defined (line 1)\nhint: did you mean 'False'?\n"},
      {{"-c", "x = true"},
       1,
       "NameError: name 'true' is not defined (line 1)\nhint: did you mean 'True'?\n"},
      {{"-c", "x = [none]"},
       1,
       "NameError: name 'none' is not defined (line 1)\nhint: did you mean 'None'?\n"},
      // A function's name cut short, and one a module gives.
      {{"-c", "from velm_rigging.gear_specs import IMCA_pin_diam"},
       1,
       "ImportError: cannot import name 'IMCA_pin_diam' from 'velm_rigging.gear_specs' (line "
       "1)\nhint: did you mean 'IMCA_pin_diameter'?\n"},
      {{"-c", "IMCA_pin_diam(40)"},
       1,
       "NameError: name 'IMCA_pin_diam' is not defined (line 1)\nhint: did you mean "
       "'IMCA_pin_diameter'? It comes from a module: from velm_rigging.gear_specs import "
       "IMCA_pin_diameter\n"},
      {{"-c", "estimate_wire_properties('Steel IWRC Sling', dia=56)"},
       1,
       "NameError: name 'estimate_wire_properties' is not defined (line 1)\nhint: "
       "estimate_wire_properties comes from a module: from velm_rigging.gear_specs import "
       "estimate_wire_properties\n"},
      {{"-c", "IMCA(40)"}, 1, "NameError: name 'IMCA' is not defined (line 1)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    const Outcome r = velm_cli(row.args);
    EXPECT_EQ(r.code, row.code);
    EXPECT_TRUE(r.err.ends_with(row.err)) << r.err;
  }
}

TEST(Cli, HelpNamesEveryCommandAndOptionTheUnitsAndTheReference) {
  const Outcome help = velm_cli({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(help.out.starts_with("usage: velm run FILE")) << help.out;
  for (const char* text :
       {"\n  run FILE ", "\n  -c TEXT ", "\n  -h, --help ", "\n  --save OUT ", "\n  --solve ",
        "\n  --verbose ",
        "units: lengths and positions m, masses t, forces kN, angles and rotations",
        "rope and pin diameters mm", "kgm kg/m", "MBL and MBL_total t", "docs/model-scripts.md",
        "\n  VELM_THREADS=N "})
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  // `velm` alone and -h print the same; help wins over anything else on the line, also where a
  // command's operand would stand.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"-h"},
                                             {"-c", "x = 1", "--help"},
                                             {"--solve", "-h"},
                                             {"run", "--help"},
                                             {"report", "--help"},
                                             {"report", "lift.velm", "-h"},
                                             {"-c", "--help"},
                                             {"frobnicate", "--help"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Outcome same = velm_cli(args);
    EXPECT_EQ(same.code, 0);
    EXPECT_EQ(same.out, help.out);
    EXPECT_EQ(same.err, "");
  }
}

TEST(Cli, VersionPrintsTheProgramsVersion) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--version"}, {"run", "--version"}}) {
    const Outcome r = velm_cli(args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, std::string("velm ") + version() + "\n");
  }
  EXPECT_NE(velm_cli({"--help"}).out.find("\n  --version "), std::string::npos);
}

// A warning of any category, and a warning of a log, reads as the user reads a warning: "Warning:
// ", without its category or logger.
TEST(Cli, WarningsGoToTheErrorStreamAndInfoLinesOnlyWhenVerbose) {
  script_builtins().set("report", make_function("report", {}, [](const BoundArgs&) {
                          warn(WarningCategory::DeprecationWarning, "old parameter");
                          log_info("velm_rigging.test", "created W");
                          log(LogLevel::Warning, "velm_rigging.shackle", "GP800; GP400");
                          return Value();
                        }));
  const Outcome quiet = velm_cli({"-c", "report()\nprint('done')"});
  const Outcome verbose = velm_cli({"--verbose", "-c", "report()\nprint('done')"});
  script_builtins().erase("report");

  EXPECT_EQ(quiet.code, 0);
  EXPECT_EQ(quiet.out, "done\n");
  EXPECT_EQ(quiet.err, "Warning: old parameter\nWarning: GP800; GP400\n");
  EXPECT_EQ(verbose.out, "done\n");
  EXPECT_EQ(verbose.err,
            "Warning: old parameter\nINFO:velm_rigging.test:created W\nWarning: GP800; GP400\n");

  // The command line hands the channels back when it is done.
  ChannelCapture capture;
  velm_cli({"-c", "print(1)"});
  console("after");
  EXPECT_EQ(capture.console_lines(), std::vector<std::string>{"after"});
}

}  // namespace
}  // namespace velm
