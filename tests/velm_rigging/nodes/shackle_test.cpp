// Tests for velm_rigging/nodes/shackle: reading and looking up the shackle catalogue, and the
// shackle node (managed nodes from the catalogue, kind changes, load, panels and model script).

#include "velm_rigging/nodes/shackle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/test_support.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/scene/contact.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"
#include "velm_rigging/package.h"
#include "velm_rigging/records/hang_line_records.h"

namespace velm_rigging {
namespace {

namespace fs = std::filesystem;
using velm::Value;
using velm::Vector3;

constexpr const char* kHeader =
    "kind,description,WLL,MBL,weight,pin_diameter,bow_diameter,inside_length,inside_width,visual,"
    "scale\n";

void expect_near(const Vector3& actual, const Vector3& expected) {
  EXPECT_NEAR((actual - expected).norm(), 0.0, 1e-12) << actual.transpose();
}

// A node class named as the rigging-string node is, for the manager rules of a shackle; it
// records the observed nodes that tell it of a change.
class RiggingString : public velm::NodePurePython, public velm::HasContainer {
 public:
  std::vector<std::string> notified;
  void on_observed_node_changed(const velm::NodePtr& changed) override {
    notified.push_back(changed->name());
  }

  static const velm::ClassInfo& static_class_info() {
    static const velm::ClassInfo info =
        velm::ClassBuilder<RiggingString>(
            "RiggingString",
            {&velm::NodePurePython::static_class_info(), &velm::HasContainer::static_class_info()})
            .build();
    return info;
  }
  const velm::ClassInfo& class_info() const override { return static_class_info(); }
};

// Every test starts with the catalogue unread and leaves it unread.
class ShackleTest : public velm::testing::ChannelTest {
 protected:
  void SetUp() override {
    load_package();
    Shackle::set_data(nullptr);
  }
  void TearDown() override {
    Shackle::set_data(nullptr);
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
    ChannelTest::TearDown();
  }

  // A resource folder of the test's own, with catalogue files written into it.
  void write(const std::string& relative, const std::string& text) {
    if (root_.empty()) {
      static std::atomic<int> count{0};
      root_ = fs::temp_directory_path() /
              ("velm_shackle_" + std::to_string(::getpid()) + "_" + std::to_string(count++));
      fs::create_directories(root_);
      own->set_resource_provider(
          std::make_shared<velm::ResourceProvider>(std::vector<fs::path>{root_}));
    }
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }
  std::string path_of(const std::string& relative) const {
    return fs::canonical(root_ / relative).string();
  }
  // The catalogue `text` beside the model is refused with "Shackle data file '<its path>', <why>",
  // and no table is read.
  void expect_refused(const std::string& text, const std::string& why) {
    write("shackle_data.csv", text);
    EXPECT_VELM_ERROR(Shackle::_read_shackle_data(own.get()), "ValueError",
                      "Shackle data file '" + path_of("shackle_data.csv") + "', " + why);
    EXPECT_EQ(Shackle::data(), nullptr);
  }
  // The resources of a model in `folder` of the test's folder: the project's, then the folder.
  std::shared_ptr<velm::ResourceProvider> model_resources(const std::string& folder) const {
    auto provider = std::make_shared<velm::ResourceProvider>();
    provider->set_model_dir(fs::path(path_of(folder)));
    return provider;
  }

  // The warnings given since the last call.
  std::vector<std::string> new_warnings() {
    const std::vector<std::string> all = take_warnings();
    std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(warnings_seen_),
                                 all.end());
    warnings_seen_ = all.size();
    return out;
  }

  // The warnings of the shackle module's logger so far.
  std::vector<std::string> logged() const {
    std::vector<std::string> out;
    for (const auto& l : logs())
      if (l.logger == "velm_rigging.shackle" && l.level == velm::LogLevel::Warning)
        out.push_back(l.text);
    return out;
  }

  void run(const std::string& code) { velm::run_script(code, Value(scene)); }
  std::shared_ptr<Shackle> shackle(const std::string& name = "S") {
    return std::dynamic_pointer_cast<Shackle>(scene->node(name));
  }

  std::shared_ptr<velm::Scene> scene = std::make_shared<velm::Scene>();
  std::shared_ptr<velm::Scene> own = std::make_shared<velm::Scene>();  // reads root_

 private:
  fs::path root_;
  size_t warnings_seen_ = 0;
};

// --- the catalogue

TEST_F(ShackleTest, ProjectCatalogueHoldsTheDefaultKind) {
  Shackle::_read_shackle_data(scene.get());
  EXPECT_TRUE(logged().empty());
  const auto kinds = Shackle::defined_kinds();
  ASSERT_EQ(kinds.size(), 18u);
  EXPECT_EQ(kinds.front(), "GP12.5");
  EXPECT_EQ(kinds.back(), "GP1500");

  const ShackleKindProperties gp800 = Shackle::shackle_kind_properties("GP800");
  EXPECT_EQ(gp800.kind, "GP800");
  EXPECT_EQ(gp800.description, "Large bow shackle with safety bolt, WLL 800 t (indicative)");
  EXPECT_EQ(gp800.WLL, 800);
  EXPECT_EQ(gp800.MBL, 4000);
  EXPECT_EQ(gp800.weight, 1401);
  EXPECT_EQ(gp800.pin_diameter, 208);
  EXPECT_EQ(gp800.bow_diameter, 217);
  EXPECT_EQ(gp800.inside_length, 955);
  EXPECT_EQ(gp800.inside_width, 514);
  EXPECT_EQ(gp800.visual, "res: shackle.obj");
  EXPECT_EQ(gp800.scale, 2.08);
  // Every visual the catalogue names is a resource.
  for (const auto& kind : kinds)
    EXPECT_NO_THROW(scene->get_resource_path(Shackle::shackle_kind_properties(kind).visual));

  EXPECT_EQ(
      velm::repr(velm::eval_expression("Shackle.shackle_kind_properties('GP12.5')", Value(scene))),
      "{'kind': 'GP12.5', 'description': 'Large bow shackle with safety bolt, WLL 12.5 t', "
      "'WLL': 12.5, 'MBL': 75.0, 'weight': 4.27, 'pin_diameter': 28.0, 'bow_diameter': "
      "28.0, 'inside_length': 121.0, 'inside_width': 82.0, 'visual': 'res: shackle.obj', "
      "'scale': 0.28}");
}

TEST_F(ShackleTest, ReadsEveryCatalogueFileInResourceOrder) {
  write("a/shackle_data.csv",
        std::string(kHeader) +
            "K1,  first  ,1,6,10,20,22,100,50, res: cube.obj ,1\r\n"
            "\r\n"
            // a number with a no-break space after it, as pasted
            "K2,\"two, with comma\",2\u00a0,12,20,30,32,150,70,res: cube.obj,1.5,"
            "extra,fields\r\n"
            "K1 ,spaced,3,18,30,40,42,200,90,res: cube.obj,2\r\n");
  write("b/header_only_shackle_data.csv", kHeader);
  write("c/empty_shackle_data.csv", "");
  write("d/shackle_data.csv",
        std::string(kHeader) + "\n\nK1,again, 1e1 ,60,10,20,22,100,50,res: cube.obj,+.5\n");
  write("d/other.csv", std::string(kHeader) + "K9,ignored,1,1,1,1,1,1,1,res: cube.obj,1\n");
  Shackle::_read_shackle_data(own.get());

  EXPECT_EQ(Shackle::defined_kinds(), (std::vector<std::string>{"K1", "K2", "K1 "}));
  // The later file gives the values; the kind keeps its first place.
  const ShackleKindProperties k1 = Shackle::shackle_kind_properties("K1");
  EXPECT_EQ(k1.description, "again");
  EXPECT_EQ(k1.WLL, 10);
  EXPECT_EQ(k1.scale, 0.5);
  const ShackleKindProperties k2 = Shackle::shackle_kind_properties("K2");
  EXPECT_EQ(k2.description, "two, with comma");
  EXPECT_EQ(k2.WLL, 2);
  EXPECT_EQ(k2.scale, 1.5);
  const ShackleKindProperties spaced = Shackle::shackle_kind_properties("K1 ");
  EXPECT_EQ(spaced.description, "spaced");
  EXPECT_EQ(spaced.visual, "res: cube.obj");
  EXPECT_TRUE(logged().empty());
  const std::string no_kinds =
      "' holds no kinds: after its header row, a catalogue has one row per kind";
  EXPECT_EQ(take_warnings(),
            (std::vector<std::string>{
                "Shackle kind 'K1 ' in row 5 of '" + path_of("a/shackle_data.csv") +
                    "' differs from the kind 'K1' (row 2 of '" + path_of("a/shackle_data.csv") +
                    "') only by white space: it is a kind of its own and replaces nothing",
                "Shackle data file '" + path_of("b/header_only_shackle_data.csv") + no_kinds,
                "Shackle data file '" + path_of("c/empty_shackle_data.csv") + no_kinds,
                "Shackle kind K1 from row 4 of '" + path_of("d/shackle_data.csv") +
                    "' replaces the one from row 2 of '" + path_of("a/shackle_data.csv") + "'"}));

  // The trimmed description, the visual as read.
  write("a/shackle_data.csv",
        std::string(kHeader) + "K1,  first  ,1,6,10,20,22,100,50, res: cube.obj ,1\n");
  fs::remove(fs::path(path_of("d/shackle_data.csv")));
  Shackle::_read_shackle_data(own.get());
  EXPECT_EQ(Shackle::shackle_kind_properties("K1").description, "first");
  EXPECT_EQ(Shackle::shackle_kind_properties("K1").visual, " res: cube.obj ");
  const std::vector<std::string> warnings = take_warnings();
  ASSERT_EQ(warnings.size(), 6u);
  EXPECT_EQ(warnings[4],
            "Shackle data file '" + path_of("b/header_only_shackle_data.csv") + no_kinds);
  EXPECT_EQ(warnings[5], "Shackle data file '" + path_of("c/empty_shackle_data.csv") + no_kinds);
}

TEST_F(ShackleTest, AKindThatALaterFileReplacesIsWarnedOfOncePerRead) {
  // An old copy of the catalogue in a folder beside the model changes GP55's MBL.
  write("model/backup/shackle_data.csv",
        std::string(kHeader) + "GP55,old copy,55,100,38.5,60,57,203,102,res: shackle.obj,0.6\n");
  scene->set_resource_provider(model_resources("model"));
  const std::string project = scene->get_resource_path("res: shackle_data.csv").string();
  const std::string backup = path_of("model/backup/shackle_data.csv");
  const std::string warned = "Shackle kind GP55 from row 2 of '" + backup +
                             "' replaces the one from row 6 of '" + project + "'";

  run("Shackle(s, 'S', kind='GP55')");
  EXPECT_EQ(shackle()->MBL(), 100);
  EXPECT_EQ(take_warnings(), (std::vector<std::string>{warned}));
  // A second shackle reads nothing; an explicit read warns again.
  run("Shackle(s, 'T', kind='GP55')");
  EXPECT_EQ(take_warnings().size(), 1u);
  Shackle::_read_shackle_data(scene.get());
  EXPECT_EQ(take_warnings(), (std::vector<std::string>{warned, warned}));

  // Replaced twice, and twice within one file: one warning, naming the last two rows.
  write("model/backup/z/shackle_data.csv",
        std::string(kHeader) + "GP55,newer copy,55,300,38.5,60,57,203,102,res: shackle.obj,0.6\n" +
            "GP55,newest row,55,330,38.5,60,57,203,102,res: shackle.obj,0.6\n");
  Shackle::_read_shackle_data(scene.get());
  EXPECT_EQ(Shackle::shackle_kind_properties("GP55").MBL, 330);
  EXPECT_EQ(take_warnings(),
            (std::vector<std::string>{warned, warned,
                                      "Shackle kind GP55 from row 3 of '" +
                                          path_of("model/backup/z/shackle_data.csv") +
                                          "' replaces the one from row 2 of '" +
                                          path_of("model/backup/z/shackle_data.csv") + "'"}));
  EXPECT_TRUE(logged().empty());
}

// A catalogue beside the model is read after the project's, by its own path: its rows replace the
// project's, also with another catalogue beside it (the project's is not read again after them).
TEST_F(ShackleTest, TheCatalogueBesideTheModelIsReadAfterTheProjects) {
  write("model/shackle_data.csv",
        std::string(kHeader) + "GP55,derated,5,30,38.5,60,57,203,102,res: shackle.obj,0.6\n");
  scene->set_resource_provider(model_resources("model"));
  const std::string project = scene->get_resource_path("res: shackle_data.csv").string();
  const std::string user = path_of("model/shackle_data.csv");
  for (const bool another : {false, true}) {
    SCOPED_TRACE(another);
    if (another)
      write("model/extra_shackle_data.csv",
            std::string(kHeader) + "GPX,extra,1,6,10,20,22,100,50,res: cube.obj,1\n");
    Shackle::set_data(nullptr);
    run("Shackle(s, 'S', kind='GP55')");
    EXPECT_EQ(shackle()->shackle_data_dict().WLL, 5);
    EXPECT_EQ(Shackle::defined_kinds().size(), another ? 19u : 18u);
    // One more warning each time, the same.
    EXPECT_EQ(take_warnings(),
              std::vector<std::string>(another ? 2 : 1, "Shackle kind GP55 from row 2 of '" + user +
                                                            "' replaces the one from row 6 of '" +
                                                            project + "'"));
    scene->delete_node("S");
  }
  // Both are files the model read, which no output may replace.
  std::vector<std::string> in_use;
  for (const velm::ResourceFile& file : scene->files_in_use()) in_use.push_back(file.file.string());
  EXPECT_NE(std::find(in_use.begin(), in_use.end(), user), in_use.end());
  EXPECT_NE(std::find(in_use.begin(), in_use.end(), path_of("model/extra_shackle_data.csv")),
            in_use.end());
}

// A lookup refuses a row it can not build a shackle from, naming the kind, the column, the file and
// the row (a spreadsheet's numbers: the header is row 1, a blank line counts). Reading takes every
// row: a kind no shackle uses stops nothing.
TEST_F(ShackleTest, LookupsRefuseAnImpossibleRowNamingTheFileAndTheRow) {
  write("shackle_data.csv", std::string(kHeader) +
                                "Short,only five,1,6,10,20\n"
                                "NoScale,no scale,1,6,10,20,22,100,50,res: cube.obj\n"
                                "Text,bad WLL,one,6,10,20,22,100,50,res: cube.obj,1\n"
                                "NaN,bad MBL,1,nan,10,20,22,100,50,res: cube.obj,1\n"
                                "\n"
                                "Huge,bad weight,1,6,1e999,20,22,100,50,res: cube.obj,1\n"
                                "Separated,bad pin,1,6,10,2_0,22,100,50,res: cube.obj,1\n"
                                "NegativeWLL,x,-3.5,6,10,20,22,100,50,res: cube.obj,1\n"
                                "NoMBL,x,1,0,10,20,22,100,50,res: cube.obj,1\n"
                                "NoPin,x,1,6,10,0,22,100,50,res: cube.obj,1\n"
                                "NegativeBow,x,1,6,10,20,-22,100,50,res: cube.obj,1\n"
                                "Flat,x,1,6,10,20,22,0.0,50,res: cube.obj,1\n"
                                "Narrow,x,1,6,10,20,22,100,-0,res: cube.obj,1\n"
                                "NegativeWeight,x,1,6,-30.4,20,22,100,50,res: cube.obj,1\n"
                                "HugeWLL,x,1e308,6,10,20,22,100,50,res: cube.obj,1\n"
                                "HugeMBL,x,1,1.9e307,10,20,22,100,50,res: cube.obj,1\n"
                                "HugePin,x,1,6,10,1e300,22,100,50,res: cube.obj,1\n"
                                "HugeBow,x,1,6,10,20,200000,100,50,res: cube.obj,1\n"
                                "Heavy,x,1,6,1e20,20,22,100,50,res: cube.obj,1\n"
                                "Fine,x,1,6,0,20,22,100,50,res: cube.obj,1\n");
  Shackle::_read_shackle_data(own.get());
  const std::string in = " in row ";
  const std::string of = " of '" + path_of("shackle_data.csv") + "'";
  struct Case {
    const char* kind;
    std::string message;
  };
  const Case cases[] = {
      {"Short",
       "Shackle data of kind Short has no value for bow_diameter (column 7)" + in + "2" + of},
      {"NoScale",
       "Shackle data of kind NoScale has no value for scale (column 11)" + in + "3" + of +
           "\n\nhint: a row gives the mesh that draws the shackle and its scale, as the project's "
           "rows do: 'res: shackle.obj', a mesh for a pin of 100 mm, with the scale pin_diameter / "
           "100 (0.51 for a pin of 51 mm)"},
      {"Text", "Shackle data of kind Text, WLL (column 3)" + in + "4" + of +
                   ": could not convert string to float: 'one'"},
      {"NaN", "Shackle data of kind NaN, MBL (column 4)" + in + "5" + of +
                  ": could not convert string to float: 'nan'"},
      {"Huge", "Shackle data of kind Huge, weight (column 5)" + in + "7" + of +
                   ": could not convert string to float: '1e999'"},
      {"Separated", "Shackle data of kind Separated, pin_diameter (column 6)" + in + "8" + of +
                        ": could not convert string to float: '2_0'"},
      {"NegativeWLL", "Shackle data of kind NegativeWLL, WLL (column 3)" + in + "9" + of +
                          ": should be larger than 0, got -3.5"},
      {"NoMBL", "Shackle data of kind NoMBL, MBL (column 4)" + in + "10" + of +
                    ": should be larger than 0, got 0"},
      {"NoPin", "Shackle data of kind NoPin, pin_diameter (column 6)" + in + "11" + of +
                    ": should be larger than 0, got 0"},
      {"NegativeBow", "Shackle data of kind NegativeBow, bow_diameter (column 7)" + in + "12" + of +
                          ": should be larger than 0, got -22"},
      {"Flat", "Shackle data of kind Flat, inside_length (column 8)" + in + "13" + of +
                   ": should be larger than 0, got 0.0"},
      {"Narrow", "Shackle data of kind Narrow, inside_width (column 9)" + in + "14" + of +
                     ": should be larger than 0, got -0"},
      {"NegativeWeight", "Shackle data of kind NegativeWeight, weight (column 5)" + in + "15" + of +
                             ": should be 0 or larger, got -30.4"},
      // Strengths far beyond any shackle's.
      {"HugeWLL", "Shackle data of kind HugeWLL, WLL (column 3)" + in + "16" + of +
                      ": should be at most 100000.0 t, got 1e308"},
      {"HugeMBL", "Shackle data of kind HugeMBL, MBL (column 4)" + in + "17" + of +
                      ": should be at most 100000.0 t, got 1.9e307"},
      // Sizes and weights far beyond any shackle's.
      {"HugePin", "Shackle data of kind HugePin, pin_diameter (column 6)" + in + "18" + of +
                      ": should be at most 100000.0 mm, got 1e300"},
      {"HugeBow", "Shackle data of kind HugeBow, bow_diameter (column 7)" + in + "19" + of +
                      ": should be at most 100000.0 mm, got 200000"},
      {"Heavy", "Shackle data of kind Heavy, weight (column 5)" + in + "20" + of +
                    ": should be at most 1000000.0 kg, got 1e20"},
  };
  // Reading warns of each such row: a shackle of its kind would be refused.
  std::vector<std::string> warned;
  for (const Case& c : cases)
    warned.push_back(
        std::string(c.message).insert(std::min(c.message.find("\n\nhint: "), c.message.size()),
                                      "; a shackle of this kind is refused"));
  EXPECT_EQ(take_warnings(), warned);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_VELM_ERROR(Shackle::shackle_kind_properties(c.kind), "ValueError", c.message);
  }
  // A weight of 0 is taken.
  EXPECT_EQ(Shackle::shackle_kind_properties("Fine").weight, 0);
  // Such a kind makes no shackle, and a script's failure names the catalogue's row before the
  // script's line.
  EXPECT_VELM_ERROR(Shackle::create(*scene, "S", "NoScale"), "ValueError", cases[1].message);
  EXPECT_TRUE(scene->_nodes().empty());
  own->resource_provider()->set_model_dir(std::nullopt);
  try {
    velm::run_script("s.new_point('P')\nShackle(s, 'S', kind='NoPin')\n", Value(own));
    ADD_FAILURE() << "the kind was taken";
  } catch (const velm::Error& e) {
    EXPECT_EQ(std::string(e.what()), "ValueError: " + cases[8].message);
    EXPECT_EQ(e.line, 2);
  }
  // A row set by a program, not read from a file, names no file.
  auto table = std::make_shared<ShackleCatalogue>(*Shackle::data());
  table->set_row("NoPin", {"x", "1", "6", "10", "0", "22", "100", "50", "res: cube.obj", "1"});
  Shackle::set_data(table);
  EXPECT_VELM_ERROR(Shackle::shackle_kind_properties("NoPin"), "ValueError",
                    "Shackle data of kind NoPin, pin_diameter (column 6): should be larger than "
                    "0, got 0");
}

// A value that is a number but for a decimal comma or a unit after it says how to write it, the
// unit in the column's title; a text that is no number says nothing more.
TEST_F(ShackleTest, AValueWrittenWithADecimalCommaOrAUnitSaysHowToWriteIt) {
  const struct {
    const char* kind;
    size_t column;  // of the value, counted from 1 as the messages count
    const char* cell;
    const char* hint;  // empty: none
  } rows[] = {
      {"Comma", 3, "\"18,0\"",
       "write the number with a decimal point and no separators of thousands ('18.0' for "
       "'18,0')"},
      {"Unit", 3, "12 t",
       "write the number alone, in t ('12' for '12 t'); the unit stands in the column's title, "
       "'WLL [t]'"},
      {"Both", 4, "\" 72,5 te \"",
       "write the number alone with a decimal point and no separators of thousands, in t "
       "('72.5' for '72,5 te'); the unit stands in the column's title, 'MBL [t]'"},
      {"Thousands", 5, "\"1,500\"",
       "write the number with a decimal point and no separators of thousands ('1500' or '1.5' "
       "for '1,500')"},
      {"RunOn", 6, "20mm",
       "write the number alone, in mm ('20' for '20mm'); the unit stands in the column's title, "
       "'pin_diameter [mm]'"},
      {"Factor", 11, "0.5x", "write the number alone ('0.5' for '0.5x')"},
      {"Word", 3, "twelve", ""},
      {"Before", 3, "t 12", ""},
      {"Separated", 6, "2_0", ""},
  };
  std::string text = kHeader;
  for (const auto& row : rows) {
    std::vector<std::string> cells = {row.kind,        "x", "1", "6", "10", "20", "22", "100", "50",
                                      "res: cube.obj", "1"};
    cells[row.column - 1] = row.cell;
    for (size_t c = 0; c < cells.size(); ++c) text += (c ? "," : "") + cells[c];
    text += "\n";
  }
  write("shackle_data.csv", text);
  Shackle::_read_shackle_data(own.get());
  const std::vector<std::string> warned = take_warnings();
  ASSERT_EQ(warned.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].kind);
    const std::string hint = *rows[i].hint ? "\n\nhint: " + std::string(rows[i].hint) : "";
    const velm::Error e =
        velm::testing::expect_error([&] { Shackle::shackle_kind_properties(rows[i].kind); });
    EXPECT_TRUE(e.message().find("could not convert string to float") != std::string::npos)
        << e.message();
    EXPECT_TRUE(e.message().ends_with("'" + hint)) << e.message();
    // The warning of the read says the refusal before the hint.
    EXPECT_EQ(warned[i], e.message().substr(0, e.message().size() - hint.size()) +
                             "; a shackle of this kind is refused" + hint);
  }
}

// A file whose rows would be read as something else than they say is refused whole, naming the
// file and the row (and for a title the column, the title and what the column holds): a first row
// of data (no header), another separator (a row of one field), a title that names another column,
// a unit in any form that is not the catalogue's. The table stays as it was. Titles in the words
// the catalogue knows, in any case, and the catalogue's units however written are read as before;
// a title that names nothing known is warned of.
TEST_F(ShackleTest, CatalogueFilesThatWouldBeMisreadAreRefused) {
  const std::string row = "GP55,derated,5,30,38.5,60,57,203,102,res: shackle.obj,0.6\n";
  const std::string units =
      "kind,description,WLL [t],MBL [t],weight [kg],pin_diameter [mm],bow_diameter [mm],"
      "inside_length [mm],inside_width [mm],visual,scale\n";
  const auto separated_by = [](std::string text, char separator) {
    std::replace(text.begin(), text.end(), ',', separator);
    return text;
  };
  const auto with_title = [&](const std::string& from, const std::string& to) {
    std::string text = units;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string one_field = "one field only; the fields of a row are separated by commas";
  const std::string columns =
      " (the columns stand by position: kind, description, WLL [t], MBL [t], weight [kg], "
      "pin_diameter [mm], bow_diameter [mm], inside_length [mm], inside_width [mm], visual, "
      "scale)";
  const std::string no_header =
      ", is a number; the first row of a catalogue names its columns: kind, description, WLL "
      "[t], MBL [t], weight [kg], pin_diameter [mm], bow_diameter [mm], inside_length [mm], "
      "inside_width [mm], visual, scale";
  struct Case {
    std::string title_or_name;
    std::string text;
    std::string why;
  };
  std::vector<Case> refused = {
      {"no header", row + row, "row 1: a row of data, not a header: its WLL, 5" + no_header},
      // The only row, its MBL left blank or not known yet: still a row of data.
      {"no header, a blank MBL", "GP55,derated,5,,38.5,60,57,203,102,res: shackle.obj,0.6\n",
       "row 1: a row of data, not a header: its WLL, 5" + no_header},
      {"no header, the WLL not known", "GP55,derated,tbd,30,38.5,60,57,203,102,x,0.6\n",
       "row 1: a row of data, not a header: its MBL, 30" + no_header},
      {"semicolons", separated_by(units + row, ';'), "row 1: " + one_field},
      {"tabs", separated_by(units + row, '\t'), "row 1: " + one_field},
      {"a kind alone", units + row + "GP85\n", "row 3: " + one_field},
      {"WLL and MBL swapped", with_title("WLL [t],MBL [t]", "MBL [t],WLL [t]") + row,
       "row 1: column 3, 'MBL [t]', names the MBL; column 3 of a catalogue holds the WLL [t]" +
           columns},
      {"a weight where a strength stands", with_title("MBL [t]", "Mass [kg]") + row,
       "row 1: column 4, 'Mass [kg]', names the weight; column 4 of a catalogue holds the MBL "
       "[t]" +
           columns},
      {"a bow where the pin stands", with_title("pin_diameter [mm]", "bow dia [mm]") + row,
       "row 1: column 6, 'bow dia [mm]', names the bow_diameter; column 6 of a catalogue holds "
       "the pin_diameter [mm]" +
           columns},
      {"weight in t", with_title("weight [kg]", "weight [t]") + row,
       "row 1: column 5, 'weight [t]', is in 't'; the catalogue's weight is in kg"},
      {"width in inches", with_title("inside_width [mm]", "inside_width in") + row,
       "row 1: column 9, 'inside_width in', is in 'in'; the catalogue's inside width is in mm"},
      {"tons, which may be short ones", with_title("WLL [t]", "WLL (tons)") + row,
       "row 1: column 3, 'WLL (tons)', is in 'tons'; the catalogue's WLL is in t"},
  };
  // Strengths in kN and in lbs, in every form a title gives a unit.
  for (const std::string unit : {"kN", "lbs"})
    for (const std::string form : {"WLL [%]", "WLL (%)", "WLL %", "\"WLL, %\"", "WLL/%", "wll_%"}) {
      std::string title = form;
      title.replace(title.find('%'), 1, unit);
      const std::string shown = title.front() == '"' ? title.substr(1, title.size() - 2) : title;
      refused.push_back({title, with_title("WLL [t]", title) + row,
                         "row 1: column 3, '" + shown + "', is in '" + unit + "'" +
                             (unit == "kN" ? " (a force)" : "") + "; the catalogue's WLL is in t"});
    }
  for (const Case& c : refused) {
    SCOPED_TRACE(c.title_or_name);
    expect_refused(c.text, c.why);
  }
  EXPECT_TRUE(take_warnings().empty());

  const std::string read[] = {
      kHeader + row,
      units + row,
      with_title("WLL [t]", "WLL [ t ]") + row,
      with_title("visual,scale", "visual [res],scale [-],remarks [kN]") + row,
      // The words of each column, in any case, with the catalogue's units in any form.
      "Type,Description,SWL (te),MBS/tonnes,Mass kg,\"Pin diameter, mm\",Bow_dia_mm,"
      "Inside length [MM],inside width in mm,Mesh,Scale\n" +
          row,
      "code,desc,working load limit [T],minimum breaking load (in t),WEIGHT [kg],pin,bow,length,"
      "width,visual,scale\n" +
          row,
      // Text in parentheses that names the column is no unit.
      "kind,description,WLL/SWL [t],MBL (breaking load) [t],weight,pin,bow,length,width,visual,"
      "scale\n" +
          row,
  };
  for (const std::string& text : read) {
    SCOPED_TRACE(text);
    write("shackle_data.csv", text);
    Shackle::_read_shackle_data(own.get());
    EXPECT_EQ(Shackle::defined_kinds(), std::vector<std::string>{"GP55"});
    EXPECT_EQ(Shackle::shackle_kind_properties("GP55").WLL, 5);
  }
  EXPECT_TRUE(take_warnings().empty());

  // Titles that name nothing known: the columns are read by their places, with one warning.
  write("shackle_data.csv", with_title("WLL [t],MBL [t]", "load [t],capacity") + row);
  Shackle::_read_shackle_data(own.get());
  EXPECT_EQ(Shackle::shackle_kind_properties("GP55").MBL, 30);
  EXPECT_EQ(take_warnings(),
            std::vector<std::string>{"Shackle data file '" + path_of("shackle_data.csv") +
                                     "': titles that name nothing known: 'load [t]' (column 3, "
                                     "read as the WLL [t]), 'capacity' (column 4, read as the MBL "
                                     "[t]); the columns stand by position"});
}

// The header is the first row that is not blank, whatever blank rows (no fields, or empty cells as
// a spreadsheet writes them, with LF or CR LF) stand above, between and below the rows; its titles
// are the ones checked. Other text above it, a second header below it and a row without a kind
// are refused, naming the file and the row; a row whose numbers do not read is warned of, and a
// shackle of its kind refused.
TEST_F(ShackleTest, TheHeaderIsTheFirstRowThatIsNotBlank) {
  const std::string header =
      "kind,description,WLL [t],MBL [t],weight [kg],pin_diameter [mm],bow_diameter [mm],"
      "inside_length [mm],inside_width [mm],visual,scale\n";
  std::string in_kN = header;
  in_kN.replace(in_kN.find("WLL [t],MBL [t]"), 15, "WLL (kN),MBL (kN)");
  const std::string row = "GP40,derated,12,72,20.3,51,55,199,140,res: shackle.obj,0.51\n";
  const std::string empty_cells = ",,,,,,,,,,\n";
  const auto crlf = [](std::string text) {
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
      text.replace(at, 1, "\r\n");
    return text;
  };

  // Read as written: GP40 derated to 12 t.
  const std::pair<const char*, std::string> read[] = {
      {"a blank line above", "\n" + header + row},
      {"blank lines, CR LF", crlf("\n\n" + header + row + "\n")},
      {"empty cells above", empty_cells + header + row},
      {"cells of white space above", " , ,\t,\xc2\xa0\n" + header + row},
      {"blank rows between and below", header + "\n" + empty_cells + row + empty_cells + "\n"},
      {"a spreadsheet's byte order mark", "\xef\xbb\xbf" + header + row},
      {"a row of the units below the titles",
       kHeader + std::string(",,t,t,kg,mm,mm,mm,mm,,\n") + row},
  };
  for (const auto& [name, text] : read) {
    SCOPED_TRACE(name);
    write("shackle_data.csv", text);
    Shackle::_read_shackle_data(own.get());
    EXPECT_EQ(Shackle::defined_kinds(), std::vector<std::string>{"GP40"});
    EXPECT_EQ(Shackle::shackle_kind_properties("GP40").WLL, 12);
    EXPECT_EQ(Shackle::shackle_kind_properties("GP40").MBL, 72);
    EXPECT_TRUE(take_warnings().empty());
  }

  const std::string kN =
      ": column 3, 'WLL (kN)', is in 'kN' (a force); the catalogue's WLL is in t";
  const std::string first_not_blank =
      "; the first row of a catalogue that is not blank is its header: delete the row, or make it "
      "blank";
  struct Refused {
    const char* name;
    std::string text;
    std::string why;
  };
  const Refused refused[] = {
      // The titles below blank rows are checked: kN is not read as tonnes.
      {"a blank line above kN", "\n" + in_kN + row, "row 2" + kN},
      {"empty cells above kN, CR LF", crlf(empty_cells + in_kN + row), "row 2" + kN},
      {"two blank lines above kN", "\n\n" + in_kN + row, "row 3" + kN},
      {"a title row", "Shackle catalogue,rev 3\n" + in_kN + row,
       "row 1: 'Shackle catalogue', 'rev 3' stands above the header (row 2)" + first_not_blank},
      {"a title alone, then a blank line", "Shackle catalogue\n\n" + header + row,
       "row 1: 'Shackle catalogue' stands above the header (row 3)" + first_not_blank},
      {"no header", "Shackle catalogue,rev 3\n" + row,
       "row 1: 'Shackle catalogue', 'rev 3' names no columns; the first row of a catalogue "
       "that is not blank is its header, which names them: kind, description, "
       "WLL [t], MBL [t], weight [kg], pin_diameter [mm], bow_diameter [mm], inside_length "
       "[mm], inside_width [mm], visual, scale"},
      {"a row of data above the header", row + header,
       "row 1: a row of data, not a header: its WLL, 12, is a number; the first row of a "
       "catalogue names its columns: kind, description, WLL [t], MBL [t], weight [kg], "
       "pin_diameter [mm], bow_diameter [mm], inside_length [mm], inside_width [mm], "
       "visual, scale"},
      {"a second header, kN", header + row + "\n" + in_kN + row,
       "row 4: a second header ('kind', 'description', 'WLL (kN)', 'MBL (kN)', ...); a "
       "catalogue has one header row, its first that is not blank (row 1), and one row per "
       "kind below it"},
      {"a row of units in kN below the titles", kHeader + std::string("units,,kN,kN,kg,mm\n") + row,
       "row 2: column 3, 'kN', is in 'kN' (a force); the catalogue's WLL is in t"},
      {"a kind of white space", header + row + " \xc2\xa0," + row.substr(5),
       "row 3: values without a kind: its column 1 is empty"},
  };
  Shackle::set_data(nullptr);
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.name);
    expect_refused(c.text, c.why);
  }
  EXPECT_TRUE(take_warnings().empty());

  // A row whose numbers do not read stops no other kind; a shackle of its kind is refused.
  write("shackle_data.csv", header + row + "GP99,spare,tbd,72,20.3,51,55,199,140,x,0.51\n");
  Shackle::_read_shackle_data(own.get());
  const std::string tbd = "Shackle data of kind GP99, WLL (column 3) in row 3 of '" +
                          path_of("shackle_data.csv") +
                          "': could not convert string to float: 'tbd'";
  EXPECT_EQ(take_warnings(), std::vector<std::string>{tbd + "; a shackle of this kind is refused"});
  EXPECT_EQ(Shackle::shackle_kind_properties("GP40").WLL, 12);
  EXPECT_VELM_ERROR(Shackle::create(*own, "S", "GP99"), "ValueError", tbd);
}

// A title's words that name a unit other than its column's are refused wherever they stand (in
// brackets, after a blank, a comma, a slash or an underscore, among other words), in every case,
// plural and abbreviation, naming the file, the column, the title and the word; the titles in the
// column's own units are read.
TEST_F(ShackleTest, EveryUnitWordThatIsNotTheColumnsIsRefused) {
  const std::string header =
      "kind,description,WLL [t],MBL [t],weight [kg],pin_diameter [mm],bow_diameter [mm],"
      "inside_length [mm],inside_width [mm],visual,scale\n";
  const std::string row = "GP40,derated,12,72,20.3,51,55,199,140,res: shackle.obj,0.51\n";
  struct Column {
    const char* title;  // in the header above
    int number;
    const char* key_and_unit;                                 // "WLL is in t"
    std::vector<std::pair<std::string, std::string>> titles;  // title, the unit as written
    const char* measure;  // what the units measure where that is not what the column's does
  };
  const Column columns[] = {
      {"WLL [t]",
       3,
       "WLL is in t",
       {{"WLL kN derated", "kN"},
        {"WLL in KILONEWTON", "KILONEWTON"},
        {"WLL kilonewtons", "kilonewtons"},
        {"WLL KiloNewton", "KiloNewton"},
        {"WLL (kilo-newton)", "kilo-newton"},
        {"WLL, 1000kN", "kN"},
        {"WLL ton-force", "ton-force"},
        {"WLL [tonnes force]", "tonnes force"},
        {"WLL tf", "tf"},
        {"WLL/tonf", "tonf"},
        {"WLL_N", "N"},
        {"WLL newtons", "newtons"},
        {"WLL MN", "MN"},
        {"WLL (daN)", "daN"},
        {"WLL kgf", "kgf"},
        {"WLL kilogram-force", "kilogram-force"},
        {"WLL kg force", "kg force"},
        {"WLL kp", "kp"},
        {"WLL lbf", "lbf"},
        {"WLL pounds force", "pounds force"},
        {"WLL kips", "kips"},
        {"WLL (kip)", "kip"},
        {"WLL klbf", "klbf"},
        {"WLLkN", "kN"},
        {"SWLtonf", "tonf"}},
       " (a force)"},
      {"WLL [t]",
       3,
       "WLL is in t",
       {{"WLL klbs", "klbs"},
        {"WLL_klbs", "klbs"},
        {"WLL kilopounds", "kilopounds"},
        {"WLL sh tn", "sh tn"},
        {"WLL ST", "ST"},
        {"WLL LT", "LT"},
        {"WLL short tons", "short tons"},
        {"WLL (long ton)", "long ton"},
        {"WLL US tons", "US tons"},
        {"WLL [lb]", "lb"},
        {"WLL pounds", "pounds"},
        {"SWL in tons, derated", "tons"},
        {"WLL tn", "tn"},
        {"WLL [kg]", "kg"},
        {"WLL cwt", "cwt"},
        {"WLLlbs", "lbs"}},
       ""},
      {"MBL [t]", 4, "MBL is in t", {{"MBL (kN)", "kN"}}, " (a force)"},
      {"weight [kg]",
       5,
       "weight is in kg",
       {{"weight oz", "oz"},
        {"weight ounces", "ounces"},
        {"weight [t]", "t"},
        {"weight tonnes", "tonnes"},
        {"Weight (lbs)", "lbs"},
        {"weight g", "g"},
        {"weight grams", "grams"},
        {"weight/te", "te"}},
       ""},
      {"weight [kg]", 5, "weight is in kg", {{"weight [mm]", "mm"}}, " (a length)"},
      {"pin_diameter [mm]",
       6,
       "pin diameter is in mm",
       {{"pin_diameter [m]", "m"},
        {"pin dia metres", "metres"},
        {"pin dia in", "in"},
        {"pin dia (in)", "in"},
        {"pin dia in.", "in"},
        {"pin dia inches", "inches"},
        {"pin dia cm", "cm"},
        {"pin dia centimeters", "centimeters"},
        {"pin dia dm", "dm"},
        {"pin dia ft", "ft"},
        {"pin dia feet", "feet"},
        {"pin dia yd", "yd"},
        {"pin dia microns", "microns"}},
       ""},
      {"pin_diameter [mm]", 6, "pin diameter is in mm", {{"pin dia [kg]", "kg"}}, " (a mass)"},
  };
  for (const Column& column : columns) {
    for (const auto& [title, unit] : column.titles) {
      SCOPED_TRACE(title);
      std::string text = header;
      text.replace(text.find(column.title), std::string(column.title).size(),
                   title.find(',') == std::string::npos ? title : "\"" + title + "\"");
      write("shackle_data.csv", text + row);
      EXPECT_VELM_ERROR(Shackle::_read_shackle_data(own.get()), "ValueError",
                        "Shackle data file '" + path_of("shackle_data.csv") + "', row 1: column " +
                            std::to_string(column.number) + ", '" + title + "', is in '" + unit +
                            "'" + column.measure + "; the catalogue's " + column.key_and_unit);
    }
  }
  EXPECT_EQ(Shackle::data(), nullptr);

  // Titles in the columns' own units, "in" as a word among them, read without a warning.
  const std::string read[] = {
      "kind,description,Safe Working Load (te),MBL (= 6 x WLL) [t],Weight per piece in (kg),"
      "Pin Dia (mm),bow_diameter [millimetres],inside_length in mm,inside width_in_mm,visual,"
      "scale\n",
      "Type,Desc,WLL in t,MBL metric tons,weight kilos,pin_diameter [mm],Bow (mm),Length (mm),"
      "Width [MM],Mesh,Scale\n",
      "kind,description,WLLt,MBLte,weightkg,pinmm,bowmm,lengthmm,widthmm,visual,scale\n",
  };
  for (const std::string& titles : read) {
    SCOPED_TRACE(titles);
    write("shackle_data.csv", titles + row);
    Shackle::_read_shackle_data(own.get());
    EXPECT_EQ(Shackle::shackle_kind_properties("GP40").WLL, 12);
  }
  EXPECT_TRUE(take_warnings().empty());
}

// A kind with white space around it stays a kind of its own, but reading it warns, and a lookup of
// the kind without the spaces names it; a kind repeated within one file is warned of as one that a
// later file repeats is.
TEST_F(ShackleTest, KindsAShackleWouldMissAreWarnedOf) {
  write("shackle_data.csv", std::string(kHeader) +
                                " GP9,lead,1,6,10,20,22,100,50,res: cube.obj,1\n"
                                "GP9 ,trail,1,6,10,20,22,100,50,res: cube.obj,1\n"
                                "GP7,first,1,6,10,20,22,100,50,res: cube.obj,1\n"
                                "GP7,second,1,6,10,20,22,100,50,res: cube.obj,1\n");
  Shackle::_read_shackle_data(own.get());
  const std::string file = "'" + path_of("shackle_data.csv") + "'";
  const std::string spaced =
      " has white space around it: a shackle finds it only with that white space";
  EXPECT_EQ(take_warnings(),
            (std::vector<std::string>{"Shackle kind ' GP9' in row 2 of " + file + spaced,
                                      "Shackle kind 'GP9 ' in row 3 of " + file +
                                          " differs from the kind ' GP9' (row 2 of " + file +
                                          ") only by white space: it is a kind of its own and "
                                          "replaces nothing",
                                      "Shackle kind GP7 from row 5 of " + file +
                                          " replaces the one from row 4 of " + file}));
  EXPECT_EQ(Shackle::defined_kinds(), (std::vector<std::string>{" GP9", "GP9 ", "GP7"}));
  EXPECT_EQ(Shackle::shackle_kind_properties("GP9 ").description, "trail");
  EXPECT_EQ(Shackle::shackle_kind_properties("GP7").description, "second");

  const std::string none =
      "No data available for a Shackle of kind GP9. Available values printed above";
  EXPECT_VELM_ERROR(Shackle::shackle_kind_properties("GP9"), "ValueError",
                    none + "\n\nhint: the catalogue has the kinds ' GP9' (row 2 of " + file +
                        "), 'GP9 ' (row 3 of " + file +
                        "), which differ from it only by white space");
  EXPECT_EQ(logged(), (std::vector<std::string>{" GP9; GP9 ; GP7", none}));
  EXPECT_VELM_ERROR(Shackle::shackle_kind_properties(" GP7"), "ValueError",
                    "No data available for a Shackle of kind  GP7. Available values printed "
                    "above\n\nhint: the catalogue has the kind 'GP7' (row 5 of " +
                        file + "), which differs from it only by white space");
}

// A user's kind that differs from the project's only by case is a kind of its own, which replaces
// nothing: reading it warns, naming both rows.
TEST_F(ShackleTest, AKindThatDiffersOnlyByCaseIsWarnedOf) {
  write("model/shackle_data.csv",
        std::string(kHeader) + "gp30,derated,15,90,12.5,42,40,165,126,res: shackle.obj,0.42\n");
  scene->set_resource_provider(model_resources("model"));
  Shackle::_read_shackle_data(scene.get());
  EXPECT_EQ(take_warnings(),
            std::vector<std::string>{
                "Shackle kind 'gp30' in row 2 of '" + path_of("model/shackle_data.csv") +
                "' differs from the kind 'GP30' (row 4 of '" +
                scene->get_resource_path("res: shackle_data.csv").string() +
                "') only by case: it is a kind of its own and replaces nothing"});
  EXPECT_EQ(Shackle::shackle_kind_properties("GP30").MBL, 180);
  EXPECT_EQ(Shackle::shackle_kind_properties("gp30").MBL, 90);
}

// A user's kind that differs from the project's only by white space of any kind or by case is a
// kind of its own, which leaves the project's in force: reading warns, naming both rows. A shackle
// that asks for a kind the catalogue holds only so written is refused, naming it.
TEST_F(ShackleTest, AKindThatDiffersOnlyByWhiteSpaceOrCaseIsWarnedOfNamingBoth) {
  const std::string project = scene->get_resource_path("res: shackle_data.csv").string();
  const std::pair<std::string, const char*> near[] = {
      {"GP40\xc2\xa0", "white space"},      // a no-break space after it
      {"GP 40", "white space"},             //
      {"GP\t40", "white space"},            //
      {"\xe2\x80\x8bGP40", "white space"},  // a zero-width space before it
      {"gp40", "case"},
      {"Gp 40", "white space and case"},
  };
  for (const auto& [kind, how] : near) {
    SCOPED_TRACE(kind);
    write("shackle_data.csv",
          kHeader + kind + ",derated,12,72,20.3,51,55,199,140,res: shackle.obj,0.51\n");
    scene->set_resource_provider(model_resources("."));
    Shackle::_read_shackle_data(scene.get());
    EXPECT_EQ(new_warnings(),
              std::vector<std::string>{"Shackle kind " + velm::repr_str(kind) + " in row 2 of '" +
                                       path_of("shackle_data.csv") +
                                       "' differs from the kind 'GP40' (row 5 of '" + project +
                                       "') only by " + how +
                                       ": it is a kind of its own and replaces nothing"});
    EXPECT_EQ(Shackle::shackle_kind_properties("GP40").WLL, 40);

    Shackle::_read_shackle_data(own.get());
    EXPECT_VELM_ERROR(Shackle::create(*own, "S", "GP40"), "ValueError",
                      "No data available for a Shackle of kind GP40. Available values printed "
                      "above\n\nhint: the catalogue has the kind " +
                          velm::repr_str(kind) + " (row 2 of '" + path_of("shackle_data.csv") +
                          "'), which differs from it only by " + how);
    new_warnings();  // of the kind alone: white space around it, or nothing
  }
}

// Rows and files that would change nothing, or change what they should not, without a word: a
// catalogue named as one but for the case of its name, in a folder that is read, is warned of with
// the name it must have, also where the table of the files read stays; an MBL at or below the WLL
// is warned of; a WLL or MBL beyond a shackle's bounds makes no shackle.
TEST_F(ShackleTest, CataloguesAndRowsThatWouldChangeNothingAreWarnedOf) {
  const std::string gp40 = "GP40,derated,12,72,20.3,51,55,199,140,res: shackle.obj,0.51\n";
  write("misnamed/Shackle_Data.csv", kHeader + gp40);
  write("misnamed/sub/user_shackle_data.CSV", kHeader + gp40);
  write("plain/readme.txt", "no catalogue here");
  const auto model_in = [&](const std::string& folder) {
    auto s = std::make_shared<velm::Scene>();
    s->set_resource_provider(model_resources(folder));
    return s;
  };
  const auto not_read = [&](const std::string& file, const std::string& meant) {
    return "Shackle data file '" + path_of(file) +
           "' is not read: the name of a catalogue ends in \"shackle_data.csv\", in lower case; "
           "rename it '" +
           meant + "' to have it read";
  };
  Shackle::use_catalogue_of(*model_in("plain"));
  EXPECT_EQ(Shackle::shackle_kind_properties("GP40").WLL, 40);
  EXPECT_TRUE(new_warnings().empty());
  // The same catalogue files, but other files named nearly so: read again, and said.
  Shackle::use_catalogue_of(*model_in("misnamed"));
  EXPECT_EQ(Shackle::shackle_kind_properties("GP40").WLL, 40);
  EXPECT_EQ(new_warnings(),
            (std::vector<std::string>{
                not_read("misnamed/Shackle_Data.csv", "shackle_data.csv"),
                not_read("misnamed/sub/user_shackle_data.CSV", "user_shackle_data.csv")}));

  // Strengths that are not what a shackle's are: warned of while reading, refused where used.
  write("strengths/shackle_data.csv",
        std::string(kHeader) +
            "Equal,x,40,40,20.3,51,55,199,140,res: shackle.obj,0.51\n"
            "Swapped,x,240,40,20.3,51,55,199,140,res: shackle.obj,0.51\n"
            "Huge,x,12,1e200,20.3,51,55,199,140,res: shackle.obj,0.51\n"
            "Tiny,x,1e-320,72,20.3,51,55,199,140,res: shackle.obj,0.51\n"
            "Light,x,0.009,72,20.3,51,55,199,140,res: shackle.obj,0.51\n");
  Shackle::_read_shackle_data(model_in("strengths").get());
  const std::string file = path_of("strengths/shackle_data.csv");
  const std::string huge = "Shackle data of kind Huge, MBL (column 4) in row 4 of '" + file +
                           "': should be at most 100000.0 t, got 1e200";
  const std::string tiny = "Shackle data of kind Tiny, WLL (column 3) in row 5 of '" + file +
                           "': should be at least 0.01 t, got 1e-320";
  const std::string light = "Shackle data of kind Light, WLL (column 3) in row 6 of '" + file +
                            "': should be at least 0.01 t, got 0.009";
  const std::string refused = "; a shackle of this kind is refused";
  EXPECT_EQ(new_warnings(),
            (std::vector<std::string>{"Shackle kind 'Equal' in row 2 of '" + file +
                                          "': its MBL, 40.0 t, is not above its WLL, 40.0 t",
                                      "Shackle kind 'Swapped' in row 3 of '" + file +
                                          "': its MBL, 40.0 t, is not above its WLL, 240.0 t",
                                      huge + refused, tiny + refused, light + refused}));
  EXPECT_EQ(Shackle::shackle_kind_properties("Equal").MBL, 40);
  EXPECT_VELM_ERROR(Shackle::shackle_kind_properties("Huge"), "ValueError", huge);
  EXPECT_VELM_ERROR(Shackle::shackle_kind_properties("Tiny"), "ValueError", tiny);
  EXPECT_VELM_ERROR(Shackle::shackle_kind_properties("Light"), "ValueError", light);
}

// The known kinds and the message are logged as they stand; the error's hint names the kinds a
// reader may have meant: those next in size where the kind's number stands among theirs (a number
// near in its letters may be a shackle ten times larger or smaller), else one near in its letters.
TEST_F(ShackleTest, UnknownKindLogsTheKnownKindsAndHintsTheKindsNextInSize) {
  write("shackle_data.csv", std::string(kHeader) +
                                "GP1,one,1,6,10,20,22,100,50,res: cube.obj,1\n"
                                "GP2,two,2,12,20,30,32,150,70,res: cube.obj,1\n");
  Shackle::_read_shackle_data(own.get());
  const std::string message =
      "No data available for a Shackle of kind GP800 . Available values "
      "printed above";
  EXPECT_VELM_ERROR(Shackle::shackle_kind_properties("GP800 "), "ValueError",
                    message + "\n\nhint: the kind next in size is 'GP2'");
  EXPECT_EQ(logged(), (std::vector<std::string>{"GP1; GP2", message}));

  // An empty kind among others is listed with its separator.
  auto table = std::make_shared<ShackleCatalogue>();
  table->set_row("", {"none", "1", "6", "10", "20", "22", "100", "50", "res: cube.obj", "1"});
  table->set_row("GP1", {"one", "1", "6", "10", "20", "22", "100", "50", "res: cube.obj", "1"});
  Shackle::set_data(table);
  EXPECT_VELM_ERROR(Shackle::shackle_kind_properties("X"), "ValueError",
                    "No data available for a Shackle of kind X. Available values printed above");
  EXPECT_EQ(logged().at(2), "; GP1");

  // The project's catalogue: GP12.5, GP18, ..., GP150, GP200, ..., GP1500.
  Shackle::set_data(nullptr);
  const std::pair<const char*, const char*> hints[] = {
      {"GP180", "the kinds next in size are 'GP150' and 'GP200'"},
      {"GP17", "the kinds next in size are 'GP12.5' and 'GP18'"},
      {"gp 17", "the kinds next in size are 'GP12.5' and 'GP18'"},
      {"GP5", "the kind next in size is 'GP12.5'"},
      {"GP2000", "the kind next in size is 'GP1500'"},
      {"GQ18", "did you mean 'GP18'?"},
      {"GP18a", "did you mean 'GP18'?"},
      {"SB18", ""},
      {"shackle", ""},
  };
  for (const auto& row : hints) {
    const std::string kind = row.first;
    const std::string hint = row.second;
    SCOPED_TRACE(kind);
    EXPECT_VELM_ERROR(Shackle::shackle_kind_properties(kind), "ValueError",
                      "No data available for a Shackle of kind " + kind +
                          ". Available values printed above" +
                          (hint.empty() ? "" : "\n\nhint: " + hint));
  }
}

TEST_F(ShackleTest, NoCatalogueIsAnEmptyTable) {
  write("readme.txt", "no catalogue here");
  Shackle::_read_shackle_data(own.get());
  ASSERT_TRUE(Shackle::data());
  EXPECT_TRUE(Shackle::defined_kinds().empty());
  EXPECT_VELM_ERROR(
      Shackle::shackle_kind_properties("GP800"), "ValueError",
      "No data available for a Shackle of kind GP800. Available values printed above");
  EXPECT_EQ(
      logged(),
      (std::vector<std::string>{
          "", "No data available for a Shackle of kind GP800. Available values printed above"}));
  // The empty table counts as read.
  EXPECT_TRUE(Shackle::defined_kinds().empty());
}

TEST_F(ShackleTest, FirstUseWithoutASceneReadsOnceWithAWarning) {
  EXPECT_EQ(Shackle::data(), nullptr);
  EXPECT_EQ(Shackle::shackle_kind_properties("GP800").MBL, 4000);
  Shackle::defined_kinds();
  Shackle::shackle_kind_properties("GP300");
  EXPECT_EQ(logged(), std::vector<std::string>{
                          "No scene provided. Creating a new scene to read shackle data."});
}

TEST_F(ShackleTest, AFailedReadKeepsTheTableItHad) {
  write("a/shackle_data.csv",
        std::string(kHeader) + "K1,one,1,6,10,20,22,100,50,res: cube.obj,1\n");
  write("b/shackle_data.csv", std::string(kHeader) + "K2,\"not closed,2,12\n");
  const std::string path = path_of("b/shackle_data.csv");
  EXPECT_VELM_ERROR(Shackle::_read_shackle_data(own.get()), "ValueError",
                    "Shackle data file '" + path +
                        "': line 2: the quoted field is not closed before the end of the text");
  EXPECT_EQ(logged(), std::vector<std::string>{"Error reading shackle data from " + path +
                                               ": line 2: the quoted field is not closed before "
                                               "the end of the text"});
  EXPECT_EQ(Shackle::data(), nullptr);

  // Text that is not UTF-8 fails without a warning; a read table stays as it was.
  Shackle::_read_shackle_data(scene.get());
  const auto before = Shackle::data();
  write("b/shackle_data.csv", std::string(kHeader) + "K2,caf\xe9,2,12,20,30,32,150,70,x,1\n");
  EXPECT_VELM_ERROR(Shackle::_read_shackle_data(own.get()), "ValueError",
                    "Shackle data file '" + path + "' is not UTF-8 text");
  EXPECT_EQ(logged().size(), 1u);
  EXPECT_EQ(Shackle::data(), before);

  // A shackle whose first read fails is not made.
  Shackle::set_data(nullptr);
  write("b/shackle_data.csv", std::string(kHeader) + "K2,\"x\"y,2\n");
  EXPECT_VELM_ERROR(
      Shackle::create(*own, "S", "K1"), "ValueError",
      "Shackle data file '" + path + "': line 2: text after the closing quote of a field");
  EXPECT_TRUE(own->_nodes().empty());
  EXPECT_EQ(Shackle::data(), nullptr);
  take_warnings();
}

TEST_F(ShackleTest, ReadersKeepTheTableTheyTookWhileItIsReplaced) {
  write("shackle_data.csv",
        std::string(kHeader) + "GP12.5,own,1,6,10,20,22,100,50,res: cube.obj,1\n");
  Shackle::_read_shackle_data(scene.get());
  const auto project = Shackle::data();

  // Lookups on another thread see one whole table or the other.
  std::atomic<bool> stop{false};
  std::atomic<int> lookups{0};
  std::atomic<int> wrong{0};
  std::thread worker([&] {
    while (!stop) {
      const double mbl = Shackle::shackle_kind_properties("GP12.5").MBL;
      const size_t kinds = Shackle::defined_kinds().size();
      if ((mbl != 75 && mbl != 6) || (kinds != 18 && kinds != 1)) ++wrong;
      ++lookups;
    }
  });
  for (int i = 0; i < 20 || lookups < 20; ++i) {
    Shackle::_read_shackle_data(i % 2 ? scene.get() : own.get());
    std::this_thread::yield();
  }
  stop = true;
  worker.join();
  EXPECT_EQ(wrong, 0);

  // The table taken before is still whole.
  EXPECT_EQ(project->kinds().size(), 18u);
  EXPECT_EQ(project->row("GP12.5")->at(2), "75");
}

// Each model takes the catalogue of its own resources: the table is unread again when the
// catalogue files of the model's scene differ from those it was read from, and the next use,
// also one without a scene, reads them. The same files, unchanged, are not read again.
TEST_F(ShackleTest, EachModelTakesTheCatalogueOfItsOwnResources) {
  write("a/shackle_data.csv",
        std::string(kHeader) + "GP30,derated,15,90,12.5,42,40,165,126,res: shackle.obj,0.42\n");
  write("b/readme.txt", "no catalogue here");
  const auto model_in = [&](const std::string& folder) {
    auto s = std::make_shared<velm::Scene>();
    s->set_resource_provider(model_resources(folder));
    return s;
  };
  // The warnings given since the last call.
  size_t seen = 0;
  const auto new_warnings = [&] {
    const std::vector<std::string> all = take_warnings();
    const std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
    seen = all.size();
    return out;
  };
  const std::string replaced = "Shackle kind GP30 from row 2 of '" + path_of("a/shackle_data.csv") +
                               "' replaces the one from row 4 of '" +
                               scene->get_resource_path("res: shackle_data.csv").string() + "'";
  const auto a = model_in("a");
  const auto b = model_in("b");
  Shackle::use_catalogue_of(*a);
  EXPECT_EQ(Shackle::data(), nullptr);
  EXPECT_EQ(Shackle::shackle_kind_properties("GP30").MBL, 90);
  EXPECT_EQ(new_warnings(), std::vector<std::string>{replaced});
  const auto read_for_a = Shackle::data();

  // Another model, another catalogue; read at its first use, without the warning of a use
  // without a scene.
  Shackle::use_catalogue_of(*b);
  EXPECT_EQ(Shackle::data(), nullptr);
  EXPECT_EQ(Shackle::shackle_kind_properties("GP30").MBL, 180);
  Shackle::use_catalogue_of(*a);
  EXPECT_EQ(Shackle::shackle_kind_properties("GP30").MBL, 90);
  EXPECT_TRUE(logged().empty());
  EXPECT_EQ(new_warnings(), std::vector<std::string>{replaced});

  // The same files, unchanged: the table stays. A file changed since is read again.
  const auto current = Shackle::data();
  Shackle::use_catalogue_of(*model_in("a"));
  EXPECT_EQ(Shackle::data(), current);
  write("a/shackle_data.csv",
        std::string(kHeader) + "GP30,derated,15,75,12.5,42,40,165,126,res: shackle.obj,0.42\n");
  fs::last_write_time(
      fs::path(path_of("a/shackle_data.csv")),
      fs::last_write_time(fs::path(path_of("a/shackle_data.csv"))) + std::chrono::seconds(2));
  Shackle::use_catalogue_of(*a);
  EXPECT_EQ(Shackle::shackle_kind_properties("GP30").MBL, 75);
  EXPECT_EQ(new_warnings(), std::vector<std::string>{replaced});
  // Rewritten with the same size and its old time of change: its bytes tell, and it is read again.
  const auto changed_at = fs::last_write_time(fs::path(path_of("a/shackle_data.csv")));
  write("a/shackle_data.csv",
        std::string(kHeader) + "GP30,derated,15,60,12.5,42,40,165,126,res: shackle.obj,0.42\n");
  fs::last_write_time(fs::path(path_of("a/shackle_data.csv")), changed_at);
  Shackle::use_catalogue_of(*a);
  EXPECT_EQ(Shackle::shackle_kind_properties("GP30").MBL, 60);
  EXPECT_EQ(new_warnings(), std::vector<std::string>{replaced});
  // A table a program changed is not the files': it is read again.
  auto changed = std::make_shared<ShackleCatalogue>(*Shackle::data());
  changed->set_row("GPX", {"x", "1", "6", "10", "20", "22", "100", "50", "res: cube.obj", "1"});
  Shackle::set_data(changed);
  Shackle::use_catalogue_of(*a);
  EXPECT_EQ(Shackle::defined_kinds().size(), 18u);
  EXPECT_EQ(new_warnings(), std::vector<std::string>{replaced});

  // A broken catalogue beside a model stops only the model that builds a shackle.
  write("b/shackle_data.csv", "kind,description,WLL [kN]\n");
  Shackle::use_catalogue_of(*b);
  EXPECT_VELM_ERROR(Shackle::create(*b, "S"), "ValueError",
                    "Shackle data file '" + path_of("b/shackle_data.csv") +
                        "', row 1: column 3, 'WLL [kN]', is in 'kN' (a force); the catalogue's "
                        "WLL is in t");
  EXPECT_TRUE(b->_nodes().empty());
  EXPECT_EQ(read_for_a->row("GP30")->at(2), "90");  // a table taken stays whole
}

// A read that a use started for one model, and that ends after the programs asked for another
// model's catalogue, does not undo that: the next use reads the other model's files. (A large
// catalogue keeps the first read busy while the other model is asked for.)
TEST_F(ShackleTest, AReadEndingAfterAnotherModelsCatalogueIsAskedForKeepsItAsked) {
  std::string many = kHeader;
  for (int i = 0; i < 100000; ++i)
    many += "K" + std::to_string(i) + ",x,1,6,10,20,22,100,50,res: cube.obj,1\n";
  write("a/shackle_data.csv", many);
  write("b/shackle_data.csv",
        std::string(kHeader) + "GP30,derated,15,90,12.5,42,40,165,126,res: shackle.obj,0.42\n");
  auto a = std::make_shared<velm::Scene>();
  a->set_resource_provider(model_resources("a"));
  auto b = std::make_shared<velm::Scene>();
  b->set_resource_provider(model_resources("b"));

  Shackle::use_catalogue_of(*a);
  std::thread reader([] { Shackle::defined_kinds(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Shackle::use_catalogue_of(*b);
  reader.join();
  EXPECT_EQ(Shackle::shackle_kind_properties("GP30").MBL, 90);
  EXPECT_EQ(Shackle::defined_kinds().size(), 18u);
  take_warnings();
}

// --- the node

TEST_F(ShackleTest, NewShackleTakesEverythingFromTheDefaultKind) {
  run("Shackle(s, 'S')");
  auto sh = shackle();
  EXPECT_EQ(sh->kind(), "GP800");
  EXPECT_EQ(sh->label(), "1");
  EXPECT_EQ(sh->item_description(), "Large bow shackle with safety bolt, WLL 800 t (indicative)");
  EXPECT_EQ(sh->mass(), 1.401);
  EXPECT_EQ(sh->MBL(), 4000);
  expect_near(sh->cog(), {0, 0, 0.4223333333333333});
  expect_near(sh->inertia_radii(), {0.8371236467810474, 0.6984785250814801, 0.48625944720899766});

  std::vector<std::string> names;
  for (const auto& n : sh->_nodes) {
    names.push_back(n->name());
    EXPECT_EQ(n->manager(), sh) << n->name();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"S/pin_point", "S/pin", "S/bow_point", "S/bow",
                                             "S/inside_circle_center", "S/inside", "S/visual"}));
  for (const auto& p : {sh->pin_point, sh->bow_point, sh->inside_point}) {
    EXPECT_FALSE(p->_visible());
    EXPECT_EQ(p->parent(), sh);
  }
  expect_near(sh->pin_point->position(), {0, 0, 0});
  expect_near(sh->bow_point->position(), {0, 0, 1.1675});
  expect_near(sh->inside_point->position(), {0, 0, 0.8019999999999999});
  EXPECT_NEAR(sh->pin->radius(), 0.104, 1e-15);
  EXPECT_NEAR(sh->bow->radius(), 0.1085, 1e-15);
  EXPECT_NEAR(sh->inside->radius(), 0.257, 1e-15);
  expect_near(sh->pin->axis(), {0, 1, 0});
  expect_near(sh->bow->axis(), {0, 1, 0});
  expect_near(sh->inside->axis(), {1, 0, 0});
  for (const auto& c : {sh->pin, sh->bow, sh->inside}) EXPECT_TRUE(c->_always_show_in_tree());
  EXPECT_EQ(sh->visual_node->path(), "res: shackle.obj");
  expect_near(sh->visual_node->scale(), {2.08, 2.08, 2.08});
  expect_near(sh->visual_node->offset(), {0, 0, 0});

  // Read-only body values; the label falls back on the name.
  EXPECT_VELM_ERROR(run("s['S'].mass = 2"), "AttributeError", "mass of Shackle 'S' is read-only");
  run("s['S'].poslist_ID = ''");
  EXPECT_EQ(sh->label(), "S");
  EXPECT_EQ(sh->_suppressed_node_editors(), std::vector<std::string>{"RigidBody"});
}

TEST_F(ShackleTest, KindChangeReshapesAndRestoresTheCurrentManager) {
  run("Shackle(s, 'S')\ns.new_frame('Claimer')");
  auto sh = shackle();
  auto claimer = scene->node("Claimer");
  velm::ClaimManagement claim(*scene, claimer);

  sh->set_kind("GP300");
  EXPECT_EQ(scene->current_manager(), claimer);
  EXPECT_EQ(sh->kind(), "GP300");
  EXPECT_EQ(sh->mass(), 0.36);
  EXPECT_EQ(sh->MBL(), 1500);
  expect_near(sh->cog(), {0, 0, 0.2673333333333333});
  expect_near(sh->inertia_radii(), {0.5341582162618114, 0.44020591772487566, 0.31726369158792816});
  EXPECT_NEAR(sh->pin->radius(), 0.067, 1e-15);
  expect_near(sh->bow_point->position(), {0, 0, 0.7354999999999999});
  EXPECT_NEAR(sh->bow->radius(), 0.0675, 1e-15);
  expect_near(sh->inside_point->position(), {0, 0, 0.49299999999999994});
  EXPECT_NEAR(sh->inside->radius(), 0.175, 1e-15);
  expect_near(sh->visual_node->scale(), {1.34, 1.34, 1.34});

  const std::string before = scene->give_python_code();
  EXPECT_VELM_ERROR(sh->set_kind("GP9999"), "ValueError",
                    "No data available for a Shackle of kind GP9999. Available values printed "
                    "above\n\nhint: the kind next in size is 'GP1500'");
  EXPECT_EQ(scene->current_manager(), claimer);
  EXPECT_EQ(sh->kind(), "GP300");
  EXPECT_EQ(sh->mass(), 0.36);
  EXPECT_EQ(scene->give_python_code(), before);
  EXPECT_EQ(logged().size(), 2u);
}

TEST_F(ShackleTest, AKindTheHostRefusesHalfWayChangesNothing) {
  auto catalogue = std::make_shared<ShackleCatalogue>();
  catalogue->set_row("GP1", {"one", "1", "6", "10", "20", "22", "100", "50", "res: cube.obj", "1"});
  // Accepted by the catalogue, refused by the visual when the kind is applied; and one the
  // catalogue refuses.
  catalogue->set_row("Outside", {"x", "2", "12", "20", "30", "32", "150", "70", "/etc/x.obj", "1"});
  catalogue->set_row("Negative", {"x", "2", "12", "20", "-30", "32", "150", "70", "x", "1"});
  Shackle::set_data(catalogue);
  auto sh = Shackle::create(*scene, "S", "GP1");
  auto watcher = scene->new_cable("W", {.connections = {sh->pin_point, sh->bow}, .length = 1});
  const std::string before = scene->give_python_code();
  const velm::Vector3 radii = sh->inertia_radii();

  EXPECT_VELM_ERROR(sh->set_kind("Outside"), "ValueError",
                    "Resource '/etc/x.obj' is an absolute path; name a file under the resource "
                    "folders");
  EXPECT_VELM_ERROR(sh->set_kind("Negative"), "ValueError",
                    "Shackle data of kind Negative, pin_diameter (column 6): should be larger "
                    "than 0, got -30");
  EXPECT_EQ(sh->kind(), "GP1");
  EXPECT_EQ(sh->mass(), 0.01);
  EXPECT_EQ(sh->inertia_radii(), radii);
  EXPECT_NEAR(sh->pin->radius(), 0.01, 1e-15);
  EXPECT_EQ(sh->visual_node->path(), "res: cube.obj");
  EXPECT_EQ(scene->current_manager(), nullptr);
  EXPECT_EQ(scene->give_python_code(), before);
}

TEST_F(ShackleTest, AFailedConstructionLeavesNothingBehind) {
  EXPECT_VELM_ERROR(run("Shackle(s, 'S', kind='GP9')"), "ValueError",
                    "No data available for a Shackle of kind GP9. Available values printed "
                    "above\n\nhint: the kind next in size is 'GP12.5'");
  EXPECT_TRUE(scene->_nodes().empty());
  take_warnings();

  run("s.new_point('S/bow')");
  EXPECT_VELM_ERROR(run("Shackle(s, 'S')"), "ValueError", "The name 'S/bow' is already in use");
  EXPECT_EQ(scene->node_names(), std::vector<std::string>{"S/bow"});
  run("s.delete('S/bow')\nShackle(s, 'S')");
  EXPECT_EQ(scene->_nodes().size(), 8u);
}

TEST_F(ShackleTest, ManagedShackleChangesKindAndTheModelItemFollows) {
  auto rs = scene->construct<RiggingString>("RS");
  auto sh = Shackle::create(*scene, "S");
  sh->set_manager(rs);
  auto item = std::make_shared<Shackle2D>();
  sh->_rigging_string_item = item;

  run("s['S'].kind = 'GP400'");
  EXPECT_EQ(sh->kind(), "GP400");
  EXPECT_EQ(sh->mass(), 0.527);
  EXPECT_EQ(item->kind, Value("GP400"));
  EXPECT_EQ(scene->current_manager(), nullptr);

  // The equipment id reaches the item too; a failed kind change leaves the item alone.
  velm::ClaimManagement claim(*scene, rs);
  sh->set_poslist_ID("7");
  EXPECT_EQ(item->poslist_ID, Value("7"));
  EXPECT_VELM_ERROR(sh->set_kind("nope"), "ValueError",
                    "No data available for a Shackle of kind nope. Available values printed above");
  EXPECT_EQ(item->kind, Value("GP400"));
}

TEST_F(ShackleTest, ObserversHearOfAKindChangeOnce) {
  run("Shackle(s, 'S')");
  auto sh = shackle();
  auto watcher = scene->construct<RiggingString>("Watcher");
  sh->add_observer(watcher);
  sh->set_kind("GP300");
  EXPECT_EQ(watcher->notified, std::vector<std::string>{"S"});
  EXPECT_VELM_ERROR(sh->set_kind("nope"), "ValueError",
                    "No data available for a Shackle of kind nope. Available values printed above");
  EXPECT_EQ(watcher->notified.size(), 1u);
  take_warnings();
}

TEST_F(ShackleTest, EditorPanelsByWhoManagesTheShackle) {
  run(R"(s.new_frame('Crane')
s.new_point('Crane/hook', parent='Crane')
s.new_circle('Crane/sheave', parent='Crane/hook', axis=(0, 1, 0), radius=0.5))");
  auto free_rs = scene->construct<RiggingString>("Free RS");
  auto managed_rs = scene->construct<RiggingString>("Managed RS");
  managed_rs->set_manager(scene->node("Crane"));
  auto other = scene->new_frame("Other manager");

  const std::optional<std::vector<std::string>> edit{{"EditShackle"}};
  auto sh = Shackle::create(*scene, "S");
  EXPECT_EQ(sh->_editor_widget_types_when_managed(), edit);
  EXPECT_TRUE(sh->_managed_by_None_or_unmanaged_RiggingString());

  sh->set_manager(free_rs);
  EXPECT_EQ(sh->_editor_widget_types_when_managed(), edit);
  EXPECT_TRUE(sh->_managed_by_None_or_unmanaged_RiggingString());
  sh->set_manager(managed_rs);
  EXPECT_EQ(sh->_editor_widget_types_when_managed(), std::nullopt);
  EXPECT_FALSE(sh->_managed_by_None_or_unmanaged_RiggingString());
  sh->set_manager(other);
  EXPECT_FALSE(sh->_managed_by_None_or_unmanaged_RiggingString());
  sh->set_manager(nullptr);

  // A geometric contact that places the shackle manages it.
  auto gc = scene->new_geometriccontact(
      "GC", {.parent = "Crane/sheave", .child = sh->bow, .inside = true});
  EXPECT_EQ(sh->manager(), gc);
  EXPECT_EQ(sh->_editor_widget_types_when_managed(), edit);
  EXPECT_FALSE(sh->_managed_by_None_or_unmanaged_RiggingString());
  gc->set_manager(free_rs);
  EXPECT_EQ(sh->_editor_widget_types_when_managed(), edit);
  gc->set_manager(other);
  EXPECT_EQ(sh->_editor_widget_types_when_managed(), std::nullopt);
  EXPECT_EQ(
      velm::repr(velm::eval_expression("s['S']._editor_widget_types_when_managed", Value(scene))),
      "None");
}

TEST_F(ShackleTest, AnnotationAtTheInsideCircleWhateverTheArguments) {
  run("Shackle(s, 'S')\ns['S'].position = (1, 2, 3)\ns['S'].rotation = (90, 0, 0)");
  auto sh = shackle();
  // Turned a quarter about x: local z points along global -y.
  const Vector3 expected(1, 2 - 0.8019999999999999, 3);
  expect_near(sh->get_annotation_position(Value(), Value()), expected);
  expect_near(sh->get_annotation_position(Value::tuple({1, 2, 3}), Value(0.5)), expected);
  expect_near(velm::from_value<Vector3>(velm::eval_expression(
                  "s['S'].get_annotation_position((0, 0, 0), 1)", Value(scene))),
              expected);
  run("s.delete('S')");
  EXPECT_VELM_ERROR(sh->get_annotation_position(Value(), Value()), "ValueError",
                    "Node 'S' has been deleted");
}

TEST_F(ShackleTest, LoadIsTheLargestForceOnTheShackleOrADirectChild) {
  run(R"(Shackle(s, 'S')
s.new_frame('S/lug', parent='S')
s.new_point('S/lug/p', parent='S/lug'))");
  auto sh = shackle();
  EXPECT_EQ(sh->load(), 0.0);

  auto lug = std::dynamic_pointer_cast<velm::Frame>(scene->node("S/lug"));
  auto deep = std::dynamic_pointer_cast<velm::Point>(scene->node("S/lug/p"));
  deep->results.applied_force << 0, 0, 500, 0, 0, 0;  // deeper than a child: not counted
  EXPECT_EQ(sh->load(), 0.0);

  sh->body_results.applied_force << 3, 4, 0, 90, 90, 90;  // moments do not count
  EXPECT_EQ(sh->load(), 5.0);
  sh->results.connection_force << 0, 6, 8, 0, 0, 0;
  EXPECT_EQ(sh->load(), 10.0);
  sh->pin_point->results.applied_force << 0, 0, -12, 0, 0, 0;
  EXPECT_EQ(sh->load(), 12.0);
  lug->results.connection_force << 0, 0, 13, 0, 0, 0;
  EXPECT_EQ(velm::eval_expression("s['S'].load", Value(scene)), Value(13.0));

  // A child of a kind derived from a frame counts as a frame.
  run("s.new_rigidbody('S/body', parent='S')");
  auto body = std::dynamic_pointer_cast<velm::Frame>(scene->node("S/body"));
  body->results.connection_force << 14, 0, 0, 0, 0, 0;
  EXPECT_EQ(sh->load(), 14.0);
}

TEST_F(ShackleTest, LoadAfterASolveIsThePullOnTheBow) {
  // A GP300 held fixed, pulled up at its bow by a 5 m cable that is 0.1 m longer than its 4.9 m:
  // T = 4900 kN * 0.1 / 4.9 = 100 kN. The shackle passes 100 kN less its own 3.53 kN weight to
  // the world; the largest force through it is the pull itself.
  run(R"(Shackle(s, 'S', kind='GP300')
s.new_point('Hook', position=(0, 0, 5.7355))
s.new_cable('Sling', endA='Hook', endB='S/bow_point', length=4.9, EA=4900.0))");
  ASSERT_TRUE(scene->solve_statics());
  auto sh = shackle();
  EXPECT_NEAR(sh->bow_point->force(), 100, 1e-9);
  EXPECT_NEAR(sh->connection_force().head<3>().norm(), 100 - 0.36 * 9.81, 1e-9);
  EXPECT_NEAR(sh->load(), 100, 1e-9);
  EXPECT_NEAR(velm::eval_expression("s['S'].load", Value(scene)).as_real(), 100, 1e-9);
}

TEST_F(ShackleTest, LoadOfAHangingShackleIsTheWeightBelowItsPin) {
  // A free GP300 hangs from a hook by its pin and carries 10 t from its bow: the pin holds
  // (10 + 0.36) t * 9.81 = 101.6316 kN, the bow 98.1 kN.
  run(R"(s.new_point('Hook', position=(0, 0, 20))
Shackle(s, 'S', kind='GP300')
s['S'].position = (0, 0, 14)
s['S'].fixed = (False, False, False, True, True, True)
s.new_rigidbody('Load', mass=10.0, position=(0, 0, 8), fixed=(False, False, False, True, True, True))
s.new_point('Load/eye', parent='Load')
s.new_cable('Upper', endA='Hook', endB='S/pin_point', length=5.0, EA=1e5)
s.new_cable('Lower', endA='S/bow_point', endB='Load/eye', length=5.0, EA=1e5))");
  ASSERT_TRUE(scene->solve_statics());
  auto sh = shackle();
  EXPECT_NEAR(sh->pin_point->force(), 10.36 * 9.81, 1e-6);
  EXPECT_NEAR(sh->bow_point->force(), 10 * 9.81, 1e-6);
  EXPECT_NEAR(sh->load(), 10.36 * 9.81, 1e-6);
  EXPECT_NEAR(sh->gz(), 20 - 5 * (1 + 10.36 * 9.81 / 1e5), 1e-6);
}

// --- model script

TEST_F(ShackleTest, ModelScriptPieces) {
  run("Shackle(s, 'S')");
  auto sh = shackle();
  EXPECT_EQ(sh->give_python_code(),
            "# Exporting S\n"
            "# Create Shackle\n"
            "sh = Shackle(s, name = \"S\", kind = \"GP800\")\n"
            "sh.position = (0,0,0)\n"
            "sh.rotation = (0,0,0)\n"
            "sh.poslist_ID = \"1\"");

  run(R"(s.new_frame('Deck')
s['S'].parent = 'Deck'
s['S'].position = (1.2345678, 0.0001, 1234567)
s['S'].rotation = (0, 0, -90)
s['S'].fixed = False
s['S'].poslist_ID = ''
s['S'].poslist_remarks = 'spare, re-used')");
  EXPECT_EQ(sh->give_python_code(),
            "# Exporting S\n"
            "# Create Shackle\n"
            "sh = Shackle(s, name = \"S\", kind = \"GP800\")\n"
            "sh.parent = s['Deck']\n"
            "sh.position = (1.2345678,0.0001,1234567.0)\n"
            "sh.rotation = (0,0,-90)\n"
            "sh.fixed = (False,False,False,False,False,False)\n"
            "sh.poslist_ID = \"\"\n"
            "sh.poslist_remarks = \"spare, re-used\"");
}

TEST_F(ShackleTest, ModelScriptEscapesEveryText) {
  run(R"(s.new_frame("Deck 'A'")
Shackle(s, 'S"1\\2', kind='GP300')
s['S"1\\2'].parent = "Deck 'A'"
s['S"1\\2'].poslist_ID = 'say "hi"\n'
s['S"1\\2'].poslist_remarks = "it's")");
  auto sh = shackle("S\"1\\2");
  EXPECT_EQ(sh->give_python_code(),
            "# Exporting S\\\"1\\\\2\n"
            "# Create Shackle\n"
            "sh = Shackle(s, name = \"S\\\"1\\\\2\", kind = \"GP300\")\n"
            "sh.parent = s['Deck \\'A\\'']\n"
            "sh.position = (0,0,0)\n"
            "sh.rotation = (0,0,0)\n"
            "sh.poslist_ID = \"say \\\"hi\\\"\\n\"\n"
            "sh.poslist_remarks = \"it's\"");
  auto copy = scene->copy();
  auto again = std::dynamic_pointer_cast<Shackle>(copy->node("S\"1\\2"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->poslist_ID(), "say \"hi\"\n");
  EXPECT_EQ(again->poslist_remarks(), "it's");
  EXPECT_EQ(again->kind(), "GP300");
  EXPECT_EQ(copy->give_python_code(), scene->give_python_code());
}

TEST_F(ShackleTest, SaveRunSaveGivesTheSameTextAlsoUnderAContact) {
  run(R"(s.new_rigidbody('Hook', position=(0, 0, 20), fixed=False)
s.new_point('Hook/p', parent='Hook')
s.new_circle('Hook/sheave', parent='Hook/p', axis=(0, 1, 0), radius=0.5)
Shackle(s, 'S1', kind='GP300')
Shackle(s, 'S2', kind='GP200')
s['S2'].position = (-0.0, 0.5, -1)
s['S2'].rotation = (0, -0.0, 0)
s['S2'].fixed = (True, True, True, False, False, True)
s['S2'].poslist_remarks = 'spare'
s.new_geometriccontact('GC', parent='Hook/sheave', child='S1/bow', inside=True))");
  const std::string first = scene->give_python_code();
  auto copy = scene->copy();
  const std::string second = copy->give_python_code();
  EXPECT_EQ(second, first);
  EXPECT_EQ(copy->copy()->give_python_code(), second);
  // A negative zero is written 0: "-0" would read back as 0 and the next save would differ.
  EXPECT_NE(first.find("sh.position = (0,0.5,-1)\nsh.rotation = (0,0,0)"), std::string::npos)
      << first;
  // The shackle under the contact is written where it is, relative to the body it hangs from.
  EXPECT_NE(first.find("sh.parent = s['Hook']"), std::string::npos) << first;
  auto s1 = std::dynamic_pointer_cast<Shackle>(copy->node("S1"));
  expect_near(s1->global_position(), shackle("S1")->global_position());
}

// --- registrations

TEST_F(ShackleTest, RegisteredForScriptsWithItsIcon) {
  EXPECT_EQ(velm::VELM_ADDITIONAL_RUNTIME_MODULES().at("Shackle"), &Shackle::static_class_info());
  EXPECT_EQ(velm::ICONS().at("Shackle"), ":/v2/icons/shackle.svg");
  run("from velm_rigging.shackle import Shackle\nShackle(s, 'S', 'GP55')");
  EXPECT_EQ(shackle()->kind(), "GP55");
  EXPECT_EQ(velm::repr(velm::eval_expression("Shackle.defined_kinds()[1]", Value(scene))),
            "'GP18'");
  EXPECT_EQ(velm::eval_expression("s['S'].shackle_data_dict['MBL']", Value(scene)), Value(330.0));
  EXPECT_TRUE(scene->nodes_where(&velm::RigidBody::static_class_info()).size() == 1);
}

}  // namespace
}  // namespace velm_rigging
