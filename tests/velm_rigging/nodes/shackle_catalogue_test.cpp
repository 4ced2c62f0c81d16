// Tests for velm_rigging/nodes/shackle_catalogue*.cpp: what a catalogue's titles give, catalogues
// found through links, and the kinds and file names that a reader would take for the catalogue's
// own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/test_support.h"
#include "velm/core/text.h"
#include "velm/scene/resources.h"
#include "velm/scene/scene.h"
#include "velm_rigging/nodes/shackle.h"
#include "velm_rigging/package.h"

namespace velm_rigging {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCatalogueTitles[] = {"kind",
                                            "description",
                                            "WLL [t]",
                                            "MBL [t]",
                                            "weight [kg]",
                                            "pin_diameter [mm]",
                                            "bow_diameter [mm]",
                                            "inside_length [mm]",
                                            "inside_width [mm]",
                                            "visual",
                                            "scale"};
constexpr const char* kCatalogueHeader =
    "kind,description,WLL [t],MBL [t],weight [kg],pin_diameter [mm],bow_diameter [mm],"
    "inside_length [mm],inside_width [mm],visual,scale\n";
// GP40 derated to 12 t.
constexpr const char* kDeratedGP40 =
    "GP40,derated,12,72,20.3,51,55,199,140,res: shackle.obj,0.51\n";

// A field as a spreadsheet writes it: in double quotes, each doubled, where it holds one or a
// comma.
std::string csv_field(std::string cell) {
  if (cell.find_first_of(",\"") == std::string::npos) return cell;
  for (size_t at = cell.find('"'); at != std::string::npos; at = cell.find('"', at + 2))
    cell.insert(at, "\"");
  return "\"" + cell + "\"";
}

// The header with the title of column `number` (1 for the kind) replaced, as a spreadsheet writes
// it.
std::string header_with(int number, const std::string& title) {
  std::string out;
  for (int c = 1; c <= 11; ++c)
    out += (c > 1 ? "," : "") + csv_field(c == number ? title : kCatalogueTitles[c - 1]);
  return out + "\n";
}

// Catalogue files in a folder of the test's own: `alone` reads that folder only, `model` the
// project's resources and then that folder, as a model saved there does.
class CatalogueFiles : public velm::testing::ChannelTest {
 protected:
  void SetUp() override {
    load_package();
    Shackle::set_data(nullptr);
    folder_ = fs::canonical(velm::testing::new_scratch_folder("velm_catalogue_"));
    alone->set_resource_provider(
        std::make_shared<velm::ResourceProvider>(std::vector<fs::path>{folder_}));
    auto resources = std::make_shared<velm::ResourceProvider>();
    resources->set_model_dir(folder_);
    model->set_resource_provider(resources);
  }
  void TearDown() override {
    Shackle::set_data(nullptr);
    fs::remove_all(folder_);
    ChannelTest::TearDown();
  }

  // Writes a file into the folder; returns its path.
  std::string write(const std::string& relative, const std::string& text) {
    fs::create_directories((folder_ / relative).parent_path());
    std::ofstream(folder_ / relative, std::ios::binary) << text;
    return (folder_ / relative).string();
  }
  std::string path_of(const std::string& relative) const { return (folder_ / relative).string(); }
  // The warnings given since the last call.
  std::vector<std::string> new_warnings() {
    const std::vector<std::string> all = take_warnings();
    std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return out;
  }
  std::string project() const {
    return fs::canonical(fs::path(VELM_DEFAULT_RESOURCE_DIR) / "shackle_data.csv").string();
  }

  std::shared_ptr<velm::Scene> alone = std::make_shared<velm::Scene>();
  std::shared_ptr<velm::Scene> model = std::make_shared<velm::Scene>();

 private:
  fs::path folder_;
  size_t seen_ = 0;
};

// Titles of other tools and languages, each over the value its writer put under it for a GP40
// whose meant figures are WLL 12 t, MBL 72 t, weight 22 kg, pin 55 mm, bow 57 mm, inside 210 x
// 150 mm: what reading it gives, or that the file is refused, naming the file, the row, the column
// and the title (internal/shackle_catalogue_titles.h states the rule; its test, each part).
TEST_F(CatalogueFiles, ATitleGivesWhatItMeansOrIsRefused) {
  constexpr double kRefused = -1;
  struct Row {
    int column;
    const char* title;
    const char* value;
    double gives;
  };
  const Row rows[] = {
      {3, "WLL \xd0\xba\xd0\x9d", "117.68", kRefused},  // kN, in Cyrillic letters
      {3, "Working Load LimitkN", "117.68", kRefused},
      {6, "Pin Diacm", "5.5", kRefused},
      {6, "IN pin_diameter", "2.165", kRefused},
      {5, "weight in Pfund", "48.5", kRefused},
      {3, "WLL [t]*1000", "12000", kRefused},
      {4, "MBL (t) (x1000)", "72000", kRefused},
      {3, "2 x WLL", "24", kRefused},
      {3, "WLL (vertical) [t]", "12", 12},
      {5, "Weight (galvanised) [kg]", "22", 22},
      {3, "WLL (Grade 8) [t]", "12", 12},
      {3, "Safe Working Load (te)", "12", 12},
      {6, "Pin \xc3\x98 (mm)", "55", 55},
      {3, "WLL", "12", 12},
      {3, "Proof load [t]", "24", kRefused},
      {5, "Weight each", "22", 22},
      {5, "Approx. weight", "22", 22},
      {9, "Jaw width", "150", 150},
      {6, "Pin diameter A", "55", 55},
      {3, "Grade 80 WLL [t]", "12", 12},
      {5, "Weight in air [kg]", "22", 22},
  };
  const auto value_of = [](const ShackleKindProperties& p, int column) {
    const double ShackleKindProperties::*values[] = {
        &ShackleKindProperties::WLL,          &ShackleKindProperties::MBL,
        &ShackleKindProperties::weight,       &ShackleKindProperties::pin_diameter,
        &ShackleKindProperties::bow_diameter, &ShackleKindProperties::inside_length,
        &ShackleKindProperties::inside_width};
    return p.*values[column - 3];
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    std::vector<std::string> cells = {"GP40", "bow shackle", "12",  "72",  "22",
                                      "55",   "57",          "210", "150", "res: shackle.obj",
                                      "0.51"};
    cells[static_cast<size_t>(row.column - 1)] = row.value;
    std::string values;
    for (const std::string& c : cells) values += (values.empty() ? "" : ",") + c;
    write("shackle_data.csv", header_with(row.column, row.title) + values + "\n");
    Shackle::set_data(nullptr);
    if (row.gives == kRefused) {
      const velm::Error e =
          velm::testing::expect_error([&] { Shackle::_read_shackle_data(alone.get()); });
      EXPECT_TRUE(e.message().starts_with("Shackle data file '" + path_of("shackle_data.csv") +
                                          "', row 1: column " + std::to_string(row.column) + ", " +
                                          velm::repr_str(row.title) + ", "))
          << e.message();
      EXPECT_EQ(Shackle::data(), nullptr);
      continue;
    }
    Shackle::_read_shackle_data(alone.get());
    EXPECT_EQ(value_of(Shackle::shackle_kind_properties("GP40"), row.column), row.gives);
  }
  new_warnings();

  // A row of units below the titles is a unit in each cell.
  write("shackle_data.csv",
        std::string(kCatalogueHeader) + "units,,#,#,kg,mm,mm,mm,mm,,\n" + kDeratedGP40);
  EXPECT_VELM_ERROR(Shackle::_read_shackle_data(alone.get()), "ValueError",
                    "Shackle data file '" + path_of("shackle_data.csv") +
                        "', row 2: column 3, '#', is in '#', not a unit the catalogue knows; the "
                        "catalogue's WLL is in t");

  // The words a title that states its unit holds beside it, that the reader does not know, are
  // named once each; a title that names no column is named, its column read by its place.
  std::string titles = header_with(3, "WLL vertical [t] (vertical)");
  titles.replace(titles.find("MBL [t]"), 7, "Bruchlast (t)");
  titles.replace(titles.find("weight [kg]"), 11, "weight galvanised [kg]");
  write("shackle_data.csv", titles + kDeratedGP40);
  Shackle::_read_shackle_data(alone.get());
  EXPECT_EQ(Shackle::shackle_kind_properties("GP40").WLL, 12);
  const std::string file = "Shackle data file '" + path_of("shackle_data.csv") + "': ";
  EXPECT_EQ(new_warnings(),
            (std::vector<std::string>{
                file + "a title that names nothing known: 'Bruchlast (t)' (column 4, read as the "
                       "MBL [t]); the columns stand by position",
                file + "words of titles that name nothing known: 'vertical' (column 3, 'WLL "
                       "vertical [t] (vertical)', read as the WLL [t]), 'galvanised' (column 5, "
                       "'weight galvanised [kg]', read as the weight [kg])"}));
}

// A catalogue beside the model that is a link to a file elsewhere (a company's catalogue, shared by
// jobs) is read as that file, and the table knows the link; a link that leads to no file is named
// in a warning; a link to a folder is not followed, not even round a loop.
TEST_F(CatalogueFiles, ALinkedCatalogueIsReadAndADanglingOneNamed) {
  const std::string company = write("shared/shackle_data.csv",
                                    std::string(kCatalogueHeader) +
                                        "GP18,derated,7.5,45,6.85,35,35,148,102,res: shackle.obj,"
                                        "0.35\n");
  fs::create_directories(path_of("job"));
  fs::create_symlink(company, path_of("job/shackle_data.csv"));
  fs::create_symlink(path_of("shared/gone_shackle_data.csv"), path_of("job/old_shackle_data.csv"));
  fs::create_directory_symlink(path_of("job"), path_of("job/loop"));
  auto resources = std::make_shared<velm::ResourceProvider>();
  resources->set_model_dir(fs::path(path_of("job")));
  model->set_resource_provider(resources);

  Shackle::_read_shackle_data(model.get());
  EXPECT_EQ(Shackle::shackle_kind_properties("GP18").WLL, 7.5);
  const ShackleRowSource* source = Shackle::data()->source("GP18");
  ASSERT_TRUE(source);
  EXPECT_EQ(source->file, company);
  EXPECT_EQ(source->link, path_of("job/shackle_data.csv"));
  EXPECT_FALSE(source->project);
  const std::string passed_over = "The search for shackle data files passed over '" +
                                  path_of("job/old_shackle_data.csv") + "', a link to '" +
                                  path_of("shared/gone_shackle_data.csv") +
                                  "', which is no file: a catalogue there is not read";
  EXPECT_EQ(new_warnings(),
            (std::vector<std::string>{passed_over, "Shackle kind GP18 from row 2 of '" + company +
                                                       "' replaces the one from row 3 of '" +
                                                       project() + "'"}));
  EXPECT_EQ(Shackle::data()->notes(), std::vector<std::string>{passed_over});
}

// A link in the model's folder to the project's own catalogue is the model's, read at its place:
// alone it changes nothing and says nothing; after another of the model's files it governs over
// that file's rows, as the file whose path sorts last does. A spreadsheet's lock files beside a
// catalogue it has open are passed over and named as such, and stop nothing; a link to a folder
// out of the model's folder is named as not followed.
TEST_F(CatalogueFiles, ALinkToTheProjectsCatalogueCountsWhereItStandsAndLockFilesAreNamed) {
  fs::create_directories(path_of("job"));
  fs::create_symlink(project(), path_of("job/shackle_data.csv"));
  auto resources = std::make_shared<velm::ResourceProvider>();
  resources->set_model_dir(fs::path(path_of("job")));
  model->set_resource_provider(resources);
  Shackle::_read_shackle_data(model.get());
  EXPECT_EQ(new_warnings(), std::vector<std::string>{});
  EXPECT_TRUE(Shackle::data()->source("GP55")->project);

  fs::remove(path_of("job/shackle_data.csv"));
  const std::string derated =
      write("job/a_shackle_data.csv",
            std::string(kCatalogueHeader) +
                "GP55,derated,50,300,30.4,57,60,240,160,res: shackle.obj,0.57\n");
  // What the spreadsheets write while the catalogue is open: the user's name, and a line of it.
  write("job/~$shackle_data.csv", std::string("\x08") + "Engineer" + std::string(46, ' '));
  write("job/.~lock.a_shackle_data.csv#", "Engineer,host,/home/engineer,17.12.2024 11:45,\n");
  write("company/shackle_data.csv", std::string(kCatalogueHeader) + kDeratedGP40);
  fs::create_directory_symlink(path_of("company"), path_of("job/company"));
  const std::vector<std::string> notes{
      "The search for shackle data files passed over '" +
          path_of("job/.~lock.a_shackle_data.csv#") +
          "', a spreadsheet's lock file (kept while a spreadsheet has the catalogue open), which "
          "holds no catalogue: it is not read",
      "The search for shackle data files passed over '" + path_of("job/~$shackle_data.csv") +
          "', a spreadsheet's lock file (kept while a spreadsheet has the catalogue open), which "
          "holds no catalogue: it is not read",
      "The search for shackle data files passed over '" + path_of("job/company") +
          "', a link to the folder '" + path_of("company") +
          "', which the search does not follow: a catalogue there is not read"};
  Shackle::_read_shackle_data(model.get());
  EXPECT_EQ(Shackle::shackle_kind_properties("GP55").WLL, 50);
  EXPECT_EQ(Shackle::shackle_kind_properties("GP40").WLL, 40);
  std::vector<std::string> warned = notes;
  warned.push_back("Shackle kind GP55 from row 2 of '" + derated +
                   "' replaces the one from row 6 of '" + project() + "'");
  EXPECT_EQ(new_warnings(), warned);
  EXPECT_EQ(Shackle::data()->notes(), notes);

  const std::string link = path_of("job/z_shackle_data.csv");
  fs::create_symlink(project(), link);
  Shackle::_read_shackle_data(model.get());
  EXPECT_EQ(Shackle::shackle_kind_properties("GP55").WLL, 55);
  const ShackleRowSource* source = Shackle::data()->source("GP55");
  ASSERT_TRUE(source);
  EXPECT_EQ(source->file, project());
  EXPECT_EQ(source->link, link);
  EXPECT_FALSE(source->project);
  ASSERT_EQ(Shackle::data()->replaced("GP55").size(), 2u);
  EXPECT_EQ(Shackle::data()->replaced("GP55")[1].file, derated);
  // The project's other rows, read again through the link, replace nothing.
  EXPECT_TRUE(Shackle::data()->source("GP40")->project);
  EXPECT_TRUE(Shackle::data()->replaced("GP40").empty());
  warned.back() = "Shackle kind GP55 from row 6 of '" + project() +
                  "' replaces the one from row 2 of '" + derated + "'";
  EXPECT_EQ(new_warnings(), warned);
}

// Kinds that a reader takes for one of the project's, and files that a reader takes for a
// catalogue, change nothing: each is warned of, naming the kind or the file that is read. Kinds
// whose numbers differ are not near: a point or a slash between two digits is part of the number.
TEST_F(CatalogueFiles, KindsAndFilesNamedNearlySoAreWarnedOf) {
  const struct {
    std::string kind;
    std::string of;  // the project's kind, in row `row`
    int row;
    std::string how;
  } kinds[] = {
      {"\xef\xbc\xa7\xef\xbc\xb0"
       "18",
       "GP18", 3, "full-width characters"},
      {"G\xd0\xa0"
       "18",
       "GP18", 3, "letters of another alphabet that look the same"},
      {"GP\xc2\xad"
       "18",
       "GP18", 3, "invisible characters"},
      {"GP-18", "GP18", 3, "hyphens"},
      {"GP18.0", "GP18", 3, "the way its number is written"},
      {"gp_18", "GP18", 3, "case and underscores"},
      {"GP40*", "GP40", 5, "footnote marks"},
      {"GP40\xc2\xb9", "GP40", 5, "footnote marks"},      // GP40¹
      {"GP40\xe2\x80\xa0", "GP40", 5, "footnote marks"},  // GP40†
      {"'GP40", "GP40", 5, "quotes"},
      {"\"GP40\"", "GP40", 5, "quotes"},
      {"\xe2\x80\x9cGP40\xe2\x80\x9d", "GP40", 5, "quotes"},  // “GP40”
      {"GP.40", "GP40", 5, "punctuation"},
      {"GP40/", "GP40", 5, "punctuation"},
      {"GP40.", "GP40", 5, "punctuation"},
      {"(GP40)", "GP40", 5, "punctuation"},
      {"GP4O", "GP40", 5, "a letter O for a zero"},
      {"GP3o", "GP30", 4, "a letter O for a zero"},
      {"GP\xe2\x81\xb4\xe2\x81\xb0", "GP40", 5, "styled characters"},  // GP⁴⁰
      {"\xf0\x9d\x90\x86\xf0\x9d\x90\x8f"
       "40",
       "GP40", 5, "styled characters"},  // 𝐆𝐏40
      {"\xc9\xa2\xe1\xb4\x98"
       "30",
       "GP30", 4, "styled characters"},  // ɢᴘ30
      {"GP 30 *", "GP30", 4, "white space and footnote marks"},
  };
  std::string rows = kCatalogueHeader;
  for (const auto& k : kinds)
    rows += csv_field(k.kind) + ",derated,7.5,45,6.85,35,35,148,102,res: shackle.obj,0.35\n";
  // Not near the project's: other numbers.
  for (const char* other : {"GP4.0", "GP1/8", "GP3.0x"})
    rows += std::string(other) + ",other,7.5,45,6.85,35,35,148,102,res: shackle.obj,0.35\n";
  const std::string file = write("shackle_data.csv", rows);
  Shackle::_read_shackle_data(model.get());
  std::vector<std::string> expected;
  for (size_t i = 0; i < std::size(kinds); ++i)
    expected.push_back("Shackle kind " + velm::repr_str(kinds[i].kind) + " in row " +
                       std::to_string(i + 2) + " of '" + file + "' differs from the kind '" +
                       kinds[i].of + "' (row " + std::to_string(kinds[i].row) + " of '" +
                       project() + "') only by " + kinds[i].how +
                       ": it is a kind of its own and replaces nothing");
  EXPECT_EQ(new_warnings(), expected);
  EXPECT_EQ(Shackle::shackle_kind_properties("GP18").WLL, 18);
  EXPECT_EQ(Shackle::shackle_kind_properties("GP40").WLL, 40);
  // The project's GP12.5 and GP125 are two kinds, read without a word.
  EXPECT_EQ(Shackle::shackle_kind_properties("GP125").WLL, 125);
  // A kind the catalogue holds only written otherwise is named where a shackle asks for it.
  EXPECT_VELM_ERROR(Shackle::shackle_kind_properties("GP55*"), "ValueError",
                    "No data available for a Shackle of kind GP55*. Available values printed "
                    "above\n\nhint: the catalogue has the kind 'GP55' (row 6 of '" +
                        project() + "'), which differs from it only by footnote marks");
  new_warnings();

  // Files named nearly as a catalogue are not read: each is named with the catalogue read in its
  // place, or with the name it would be read by.
  const char* near[] = {"shackle data.csv", "shackle-data.csv", "shackle_data (1).csv",
                        "shackle_data.csv.txt", "shackle_data.csv~"};
  fs::remove(file);
  for (const char* name : near)
    write(std::string("job/") + name, std::string(kCatalogueHeader) + kDeratedGP40);
  write("job2/old shackle-data.csv", std::string(kCatalogueHeader) + kDeratedGP40);
  write("job/shackle_data.csv", std::string(kCatalogueHeader));
  Shackle::_read_shackle_data(model.get());
  expected.clear();
  for (const char* name : near)
    expected.push_back("Shackle data file '" + path_of(std::string("job/") + name) +
                       "' is not read: the name of a catalogue ends in \"shackle_data.csv\"; the "
                       "catalogue read beside it is '" +
                       path_of("job/shackle_data.csv") + "'");
  expected.push_back("Shackle data file '" + path_of("job2/old shackle-data.csv") +
                     "' is not read: the name of a catalogue ends in \"shackle_data.csv\"; rename "
                     "it 'old shackle_data.csv' to have it read");
  expected.push_back("Shackle data file '" + path_of("job/shackle_data.csv") +
                     "' holds no kinds: after its header row, a catalogue has one row per kind");
  EXPECT_EQ(new_warnings(), expected);
  EXPECT_EQ(Shackle::shackle_kind_properties("GP40").WLL, 40);
  EXPECT_EQ(Shackle::data()->notes(), expected);
}

}  // namespace
}  // namespace velm_rigging
