// Tests for apps/velm/cli.cpp: settings that can not be right are refused in their own words when a
// script sets them and when a model or sections file is read, before any PDF is written; and the
// failures of a report say what to do.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/apps/cli_outcome.h"
#include "tests/support/four_sling_lift.h"
#include "tests/support/test_support.h"
#include "tests/velm_reporting/pdf/pdf_reading.h"
#include "velm/core/text.h"

namespace velm {
namespace {

using testing::Outcome;
using testing::velm_cli;

constexpr const char* kQuickSections = "[('TackleStudySection', {'DoCoGVariation': False})]\n";

class Refusals : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = folder.file(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The four-sling lift with the first `from` made `to`.
  static std::string lift_with(const std::string& from, const std::string& to) {
    std::string model = velm::testing::four_sling_lift();
    model.replace(model.find(from), from.size(), to);
    return model;
  }

  velm_reporting::testing::ScratchFolder folder;
};

TEST_F(Refusals, EachIsRefusedWhenSetAndWhenRead) {
  enum class How {
    Set,       // statements after the lift, run by `velm -c`
    Model,     // the lift as changed, read by `velm run`
    Sections,  // a sections file, read by `velm report` of the lift
  };
  struct Row {
    const char* name;
    How how;
    std::string text;
    std::string message;  // "<Kind>: <message>", without the line a script names
  };
  const std::string invalid_tolerance =
      "ValueError: Invalid length tolerance string. Must be of the form 'x[.y]d', 'x[.y]%', or "
      "'x[.y]'. For example 2%, got ";
  const std::string percentage =
      "ValueError: length_tolerance_str must be a percentage of the length below 100%, got ";
  const std::string mbl =
      "ValueError: MBL_total must be a positive breaking load [t], or -1 to estimate it, got ";
  const std::string local =
      " must be a local friction factor of at least 1, or negative for the automatic factor, got ";
  const std::string diameters =
      "ValueError: z_p_dia_mm must be one or more finite diameters [mm] of 0 or more, each larger "
      "than the one before, got ";
  const Row rows[] = {
      // A local friction factor of its own below 1 lowers the load it is there to raise.
      {"local factor 0", How::Sections,
       "[('TackleStudySection', {'GripSetup': {'A': -1, 'B': 0.0}})]",
       "ValueError: GripSetup['B']" + local + "0.0"},
      {"local factor 0.5", How::Sections, "[('TackleStudySection', {'GripSetup': {'A': 0.5}})]",
       "ValueError: GripSetup['A']" + local + "0.5"},
      // A friction setting that the run could not take is refused, naming it.
      {"friction setting a dict", How::Sections,
       "[('TackleStudySection', {'GripSetup': {'A': {'a': 1}}})]",
       "ValueError: GripSetup['A'] must be None, a number or a list of numbers, got {'a': 1}"},
      {"friction setting a text", How::Sections,
       "[('TackleStudySection', {'GripSetup': {'A': '0.1'}})]",
       "ValueError: GripSetup['A'] must be None, a number or a list of numbers, got '0.1'"},
      {"custom friction factor 1e308", How::Sections,
       "[('TackleStudySection', {'GripSetup': {'A': [1e308]}})]",
       "ValueError: GripSetup['A'] must be friction factors larger than -1 and smaller than 1, "
       "got [1e+308]"},
      // A type in its record's words.
      {"type set", How::Set, "s['A'].type = 'sling'\n",
       "AssertionError: type should be 'Sling' or 'Grommet', got 'sling'"},
      // Length tolerances that are no number, or a whole length.
      {"tolerance nan set", How::Set, "s['A'].analysis_data.length_tolerance_str = 'nan'\n",
       invalid_tolerance + "nan"},
      {"tolerance inf read", How::Model,
       lift_with("length_tolerance_str='2.0d'", "length_tolerance_str='inf'"),
       invalid_tolerance + "inf"},
      {"tolerance 1e308% set", How::Set,
       "s['A'].analysis_data.check_and_set_length_tolerance('1e308%')\n", percentage + "'1e308%'"},
      {"tolerance 1e308% read", How::Model,
       lift_with("length_tolerance_str='2.0d'", "length_tolerance_str='1e308%'"),
       percentage + "'1e308%'"},
      // A breaking load of nothing: -1 alone marks one to estimate.
      {"MBL 0 set", How::Set, "s['A'].MBL_total = 0\n", mbl + "0"},
      {"MBL -2 read", How::Model, lift_with("diameter=40,", "diameter=40, MBL_total=-2,"),
       mbl + "-2"},
      {"MBL 0 in a record set", How::Set,
       "s['A'].data = RopeLoopUserProperties(type='Sling', MBL_total=0.0)\n", mbl + "0.0"},
      // z_p is interpolated between the diameters.
      {"z_p diameters equal", How::Sections,
       "[('TackleStudySection', {'code': 'IMCA', 'z_p_dia_mm': (37.0, 37.0)})]",
       diameters + "(37.0, 37.0)"},
      {"z_p diameter negative", How::Sections,
       "[('TackleStudySection', {'z_p_dia_mm': (-1.0, 97.0)})]", diameters + "(-1.0, 97.0)"},
      // A report of no section would be a blank page that reads as finished.
      {"no section", How::Sections, "[]",
       "ValueError: Report sections must be a list of one or more (class name, settings) pairs, "
       "got []"},
  };
  const std::string pdf = folder.file("lift.pdf");
  std::ofstream(pdf) << "a complete report";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Outcome r{};
    switch (row.how) {
      case How::Set:
        r = velm_cli({"-c", velm::testing::four_sling_lift() + row.text});
        EXPECT_TRUE(r.err.starts_with(row.message + " (line ")) << r.err;
        break;
      case How::Model:
        r = velm_cli({"run", write("lift.velm", row.text)});
        EXPECT_TRUE(r.err.starts_with(row.message + " (line ")) << r.err;
        break;
      case How::Sections: {
        const std::string sections = write("lift.sections", row.text);
        r = velm_cli({"report", write("lift.velm", velm::testing::four_sling_lift()), "--sections",
                      sections, "--out", pdf});
        const std::string::size_type colon = row.message.find(": ");
        EXPECT_EQ(r.err, row.message.substr(0, colon + 2) + "sections file " +
                             velm::repr_str(sections) + ": " + row.message.substr(colon + 2) +
                             "\n");
        break;
      }
    }
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read(pdf), "a complete report");
  }
}

TEST_F(Refusals, ANumberOfThreadsThatIsNoneIsRefusedBeforeAnyWork) {
  velm::testing::ScopedEnvironment threads("VELM_THREADS");
  const std::string model = write("lift.velm", velm::testing::four_sling_lift());
  const std::string sections = write("lift.sections", kQuickSections);
  const std::string pdf = folder.file("lift.pdf");
  std::ofstream(pdf) << "a complete report";
  for (const char* bad : {"0", "-1", "abc", "1e3"}) {
    SCOPED_TRACE(bad);
    threads.set(bad);
    const std::string said = "velm: error: VELM_THREADS is '" + std::string(bad) +
                             "': give the number of threads that run load cases, a whole number "
                             "from 1 to 1024\n";
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"report", model, "--sections", sections, "--out", pdf},
             {"run", model, "--save", folder.file("saved.velm")}}) {
      const Outcome r = velm_cli(args);
      EXPECT_EQ(r.code, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, said);
    }
    EXPECT_EQ(read(pdf), "a complete report");
    EXPECT_FALSE(std::filesystem::exists(folder.file("saved.velm")));
  }
}

TEST_F(Refusals, AModelFileThatLoadsItselfIsRefusedNamingTheChainOfFiles) {
  // Each hook model would load the other into a hoist of its own, for ever.
  write("a.hoist.velm", "h = Hoist(s, 'H')\nh.load_hook('res: b.hoist.velm')\n");
  write("b.hoist.velm", "h = Hoist(s, 'H')\nh.load_hook('res: a.hoist.velm')\n");
  write("self.hoist.velm", "h = Hoist(s, 'H')\nh.load_hook('res: self.hoist.velm')\n");
  const std::string at = " (line 2 of 'res: ";
  const struct {
    const char* file;
    std::string err;
  } rows[] = {
      {"a.hoist.velm",
       "ValueError: 'res: a.hoist.velm' loads 'res: b.hoist.velm', which loads 'res: "
       "a.hoist.velm': a model file can not load itself" +
           at + "b.hoist.velm')" + at + "a.hoist.velm') (line 3)\n"},
      {"self.hoist.velm",
       "ValueError: 'res: self.hoist.velm' loads 'res: self.hoist.velm': a model file can not "
       "load itself" +
           at + "self.hoist.velm') (line 3)\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string model = write(
        "lift.velm",
        "print('ran')\nh = Hoist(s, 'Hoist')\nh.load_hook('res: " + std::string(row.file) + "')\n");
    const Outcome r = velm_cli({"run", model, "--save", folder.file("saved.velm")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "ran\n");
    EXPECT_EQ(r.err, row.err);
    EXPECT_FALSE(std::filesystem::exists(folder.file("saved.velm")));
  }
}

TEST_F(Refusals, AnOutputThatCanNotBeWrittenIsRefusedBeforeTheRun) {
  // Said as the write would say it, before the model runs: a report's analysis is not run for an
  // output that could not be written, and no PDF is written before a --save-scene that fails.
  const std::string model = write("lift.velm", "print('ran')\n" + velm::testing::four_sling_lift());
  const std::string sections = write("lift.sections", kQuickSections);
  const std::string pdf = folder.file("lift.pdf");
  const std::string missing = folder.file("missing/out.velm");
  const std::string under_a_file = folder.file("lift.sections/out.pdf");
  // A folder that grants no write permission is read-only to the superuser too.
  const std::string read_only = folder.file("read_only");
  std::filesystem::create_directory(read_only);
  std::filesystem::permissions(
      read_only, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const std::string in_read_only = read_only + "/out.pdf";
  const std::string read_only_file = write("kept.velm", "kept\n");
  std::filesystem::permissions(read_only_file, std::filesystem::perms::owner_read);
  const std::string a_folder = folder.file("a_folder");
  std::filesystem::create_directory(a_folder);
  const std::string denied = "PermissionError: [Errno 13] Permission denied: ";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } rows[] = {
      {{"run", model, "--save", missing},
       "FileNotFoundError: [Errno 2] No such file or directory: " + repr_str(missing)},
      {{"-c", "print('ran')", "--save", missing},
       "FileNotFoundError: [Errno 2] No such file or directory: " + repr_str(missing)},
      {{"report", model, "--sections", sections, "--out", pdf, "--save-scene", missing},
       "FileNotFoundError: [Errno 2] No such file or directory: " + repr_str(missing)},
      {{"report", model, "--sections", sections, "--out", under_a_file},
       "OSError: [Errno 20] Not a directory: " + repr_str(under_a_file)},
      // A read-only folder, for each output.
      {{"run", model, "--save", in_read_only}, denied + repr_str(in_read_only)},
      {{"report", model, "--sections", sections, "--out", in_read_only},
       denied + repr_str(in_read_only)},
      {{"report", model, "--sections", sections, "--out", pdf, "--save-scene", in_read_only},
       denied + repr_str(in_read_only)},
      // A folder given as the output.
      {{"report", model, "--sections", sections, "--out", read_only},
       "IsADirectoryError: [Errno 21] Is a directory: " + repr_str(read_only)},
      {{"report", model, "--sections", sections, "--out", pdf, "--save-scene", a_folder},
       "IsADirectoryError: [Errno 21] Is a directory: " + repr_str(a_folder)},
      // A read-only file.
      {{"run", model, "--save", read_only_file}, denied + repr_str(read_only_file)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.err);
    const Outcome r = velm_cli(row.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, row.err + "\n");
    EXPECT_FALSE(std::filesystem::exists(pdf));
  }
  EXPECT_FALSE(std::filesystem::exists(folder.file("missing")));
  EXPECT_TRUE(std::filesystem::is_empty(read_only));
  EXPECT_EQ(read(read_only_file), "kept\n");
}

// An output over a file of another kind than the one written, told by its first bytes, what it
// holds or its name, is refused before any work, naming what the file is, and the file is kept. An
// empty file, one of the kind written and one of no known kind are written as ever.
TEST_F(Refusals, AnOutputOverAFileOfAnotherKindIsRefusedAndTheFileKept) {
  const std::string model = write("lift.velm", "print('ran')\n" + velm::testing::four_sling_lift());
  const std::string sections = write("lift.sections", kQuickSections);
  const std::string pdf_bytes = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
  const struct {
    const char* name;
    std::string text;
    const char* option;
    const char* what;
  } refused[] = {
      {"old.pdf", pdf_bytes, "--save", "a PDF file: a model script"},
      {"report.velm", pdf_bytes, "--save", "a PDF file: a model script"},
      {"keep.sections", kQuickSections, "--save", "a sections file: a model script"},
      {"gear.csv", "Type,Desc,SWL (te),MBL (te)\nGP9,x,9,54\n", "--save",
       "a shackle catalogue: a model script"},
      {"beam.txt", "[settings],key,value\n", "--save",
       "a definition file of a crane or a lifting beam: a model script"},
      {"other.velm", "s.new_point('A')\n", "--out", "a model script: a PDF file"},
      {"tool.py", "print(1)\n", "--out", "a model script: a PDF file"},
      {"data.csv", "\n,,,\nkind,description,WLL [t]\n", "--out", "a shackle catalogue: a PDF file"},
      {"lift2.sections", kQuickSections, "--out", "a sections file: a PDF file"},
      {"scene.pdf", pdf_bytes, "--save-scene", "a PDF file: a model script"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.name);
    const std::string path = write(row.name, row.text);
    const std::string option = row.option;
    std::vector<std::string> args = {"run", model, "--save", path};
    if (option == "--out") args = {"report", model, "--sections", sections, "--out", path};
    if (option == "--save-scene")
      args = {"report",       model, "--sections", sections, "--out", folder.file("a.pdf"),
              "--save-scene", path};
    const Outcome r = velm_cli(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.ends_with("velm: error: " + option + " " + path + " is " + row.what +
                                " written there would replace it\nhint: remove it first, or give "
                                "another name\n"))
        << r.err;
    EXPECT_EQ(read(path), row.text);
  }
  EXPECT_FALSE(std::filesystem::exists(folder.file("a.pdf")));

  // Written: over nothing of another kind.
  const std::string empty = write("empty.pdf", "");
  const std::string blanks = write("blank.sections", "\n  \n");
  const std::string notes = write("notes.txt", "a note\n");
  const std::string old_model = write("old.velm", "s.new_point('Old')\n");
  for (const std::string& path : {empty, blanks, notes, old_model}) {
    SCOPED_TRACE(path);
    const Outcome r = velm_cli({"run", model, "--save", path});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(read(path).starts_with("s.new_point(")) << read(path);
  }
  const std::string old_pdf = write("old.pdf", pdf_bytes);
  const Outcome r = velm_cli(
      {"report", model, "--sections", sections, "--out", old_pdf, "--save-scene", old_model});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_GT(read(old_pdf).size(), pdf_bytes.size());
  EXPECT_TRUE(read(old_model).starts_with("s.new_point(")) << read(old_model);
}

TEST_F(Refusals, ItemsThatShareAnEquipmentIdAreNamedWithIt) {
  // Shackle SB carries the id of shackle SA: the whole list, then who shares what.
  const Outcome r = velm_cli(
      {"report",
       write("lift.velm", lift_with("'SB'].poslist_ID = 'SB'", "'SB'].poslist_ID = 'SA'")),
       "--sections", write("lift.sections", kQuickSections), "--out", folder.file("lift.pdf")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "Error: section 'Rigging analysis' failed: Equipment list:\n - SA\n - A\n - SA\n - "
            "B\n - SC\n - C\n - SD\n - D\n\nAll items should have unique descriptions\n\n"
            "Equipment ID 'SA' is shared by 'SA' and 'SB'\nhint: give each item its own "
            "poslist_ID in the model script where it is made: s['name'].poslist_ID = 'its own "
            "ID'\n");
}

}  // namespace
}  // namespace velm
