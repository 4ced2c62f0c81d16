// Tests for apps/velm/reference.cpp: the user reference lists every name a model script reaches,
// and docs/model-scripts.md holds those lists as the registries stand.
#include "apps/velm/reference.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "apps/velm/cli.h"
#include "tests/support/test_support.h"
#include "velm/core/object.h"
#include "velm/core/settings.h"

namespace velm {
namespace {

const std::filesystem::path kDocument =
    std::filesystem::path(VELM_SOURCE_DIR) / "docs/model-scripts.md";

// Reads the whole file in binary mode, so line ends reach the comparison exactly as stored.
std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Splits on '\n'; a final newline adds no empty last line, so "a\nb\n" gives two lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The lines of `fresh` that `old` lacks: what the reference does not say yet.
std::vector<std::string> missing_lines(const std::string& old, const std::string& fresh) {
  // The old lines go into a set, so a line counts as present if it stands anywhere in `old`,
  // whatever its place or how often it repeats; only lines wholly new to the page are reported.
  const std::vector<std::string> had = lines_of(old);
  const std::set<std::string> known(had.begin(), had.end());
  std::vector<std::string> missing;
  for (const std::string& l : lines_of(fresh))
    if (!known.contains(l)) missing.push_back(l);
  return missing;
}

// A class that a later module might register.
class Winch : public Object {
 public:
  // Read through the `line_pull` property below; the constructor's default of 10.0 is what the
  // reference must print as its signature.
  double line_pull = 0;  // [kN]
  static const ClassInfo& static_class_info() {
    // Built once on first call and then shared; it mixes public members with ones whose names
    // begin with "_" so one registration shows both what the lists name and what they leave out.
    static const ClassInfo info =
        ClassBuilder<Winch>("Winch")
            .constructor({"scene", "name", {"line_pull", 10.0}},
                         [](const BoundArgs&) { return std::make_shared<Winch>(); })
            .property_fn("line_pull", [](Winch& w) { return Value(w.line_pull); })
            .property_fn("_drum_turns", [](Winch&) { return Value(3.0); })
            .method("_spool", {}, [](Winch&, const BoundArgs&) { return Value(); })
            .attribute("_rated", Value(12.0))
            .build();
    return info;
  }
  const ClassInfo& class_info() const override { return static_class_info(); }
};

class Reference : public ::testing::Test {
 protected:
  // Loads the script names before each test, so the registries the generator walks are filled.
  void SetUp() override { load_script_names(); }
};

TEST_F(Reference, DocsModelScriptsListsEveryRegisteredClassAndProperty) {
  ASSERT_TRUE(std::filesystem::exists(kDocument)) << kDocument << " is missing";
  const std::string document = read(kDocument);
  const std::string fresh = with_generated_reference(document);
  // On a difference, only lines the page lacks are listed; a line the page has but the lists
  // dropped still fails the test but is not named.
  if (document != fresh) {
    std::string missing;
    for (const std::string& l : missing_lines(document, fresh)) missing += "\n  " + l;
    ADD_FAILURE() << "docs/model-scripts.md is out of date: run scripts/gen-reference\n"
                  << "lines it lacks:" << missing;
  }
}

TEST_F(Reference, ANewClassIsMissingUntilTheListsAreMadeAgain) {
  // The page is regenerated first, so the only difference from `fresh` below comes from Winch, not
  // from any staleness of the checked-in page.
  const std::string document = with_generated_reference(read(kDocument));
  VELM_ADDITIONAL_RUNTIME_MODULES().set("Winch", &Winch::static_class_info());
  const std::string fresh = with_generated_reference(document);
  // Erased before any check, so the later tests and the round trip at the end see the registries
  // as they were.
  VELM_ADDITIONAL_RUNTIME_MODULES().erase("Winch");

  const std::vector<std::string> missing = missing_lines(document, fresh);
  const std::set<std::string> lacks(missing.begin(), missing.end());
  for (const char* l :
       {"| `Winch` | class `Winch`, below |", "### `Winch`",
        "Made by `Winch(scene, name, line_pull=10.0)`.", "| `line_pull` | read-only |"})
    EXPECT_TRUE(lacks.contains(l)) << l;
  // Its members whose names begin with "_" are the system's own: no list names them.
  for (const std::string& l : missing)
    for (const char* own : {"_drum_turns", "_spool", "_rated"})
      EXPECT_EQ(l.find(own), std::string::npos) << l;
  // Regenerating after the erase must give back the page exactly: the lists depend only on what is
  // registered when the call is made.
  EXPECT_EQ(with_generated_reference(fresh), document);
}

TEST_F(Reference, TheListsGiveDefaultsFactoriesAndTheDocumentedUnits) {
  // `generated_reference` gives the lists alone, without a page around them, so each text is
  // searched in the lists only.
  const std::string lists = generated_reference();
  for (const char* text : {
           "Made by `Shackle(scene, name, kind='GP800')`.",
           "Made by the scene's `s.new_circle(name, parent, axis=(0, 1, 0), radius=1.0)`.",
           "Class; also every member of `RigidBodyContainerMassReadOnly`, `HasPoslist`.",
           "| `mass` | settable | [t] | mass |",
           "Members: `FrictionType.No`, `FrictionType.Force`, `FrictionType.Pinned`.",
           "| `IMCA_pin_diameter` | function `IMCA_pin_diameter(cable_diameter_mm)` |",
           "| `GROMMET` | value `'Grommet'` |",
       })
    EXPECT_NE(lists.find(text), std::string::npos) << text;
}

// A property, method, class attribute or module member of the host or the package whose name
// begins with "_" (a crane's `_beauty_lines`, a hoist's `_remain1`, gear_specs's
// `_wire_length_in_eye_zero_wire_dia`) is the system's own and stands in no list.
TEST_F(Reference, TheListsLeaveOutTheSystemsOwnNames) {
  const std::string lists = generated_reference();
  for (const std::string& l : lines_of(lists)) {
    // `rfind(x, 0) == 0` is a starts-with test: no table row or list item may open with a name
    // beginning with "_".
    EXPECT_NE(l.rfind("| `_", 0), 0u) << l;
    EXPECT_NE(l.rfind("- `_", 0), 0u) << l;
    // Catches "_" names reached through a qualifier, such as a module member written
    // `module._name`.
    EXPECT_EQ(l.find("._"), std::string::npos) << l;
  }
  for (const char* kept :
       {"| `hoist_names` | read-only |", "| `wire_length` | settable | [m] |",
        "- `add_hoist_at(location)`", "- `load_hook(hook_resource, target=None)`"})
    EXPECT_NE(lists.find(kept), std::string::npos) << kept;
}

TEST_F(Reference, TheListsStandBetweenTheirMarkerLines) {
  // Both markers carry their newline, so each stands on a line of its own in the built documents.
  const std::string b = std::string(kReferenceBegin) + "\n", e = std::string(kReferenceEnd) + "\n";
  EXPECT_EQ(with_generated_reference("# Title\n" + b + "old lists\n" + e + "after\n"),
            "# Title\n" + b + generated_reference() + e + "after\n");
  // The cases are no markers, only the begin marker, end before begin, and each marker with text
  // before it on its line; each must raise the same ValueError.
  for (const std::string& document :
       {std::string("# Title\n"), "# Title\n" + b, e + b, "text " + b + e, b + "text " + e}) {
    SCOPED_TRACE(document);
    EXPECT_VELM_ERROR(with_generated_reference(document), "ValueError",
                      "the reference needs the lines '<!-- BEGIN GENERATED REFERENCE -->' and "
                      "'<!-- END GENERATED REFERENCE -->', in that order");
  }
}

}  // namespace
}  // namespace velm
