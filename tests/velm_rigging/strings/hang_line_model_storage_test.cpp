// Tests for velm_rigging/strings/hang_line_model_storage.cpp: duplicating and deleting items, loose
// geometry, the model's dictionary and YAML text (expected texts from Python's yaml.safe_dump), and
// the default model.
#include <gtest/gtest.h>

#include "tests/velm_rigging/strings/hang_line_model_fixture.h"

namespace velm_rigging {
namespace {

using testing::ModelTest;
using velm::Value;

// Compares shared_ptr values by the object they point to, so a new item that is equal field for
// field still counts as absent.
template <class T>
bool contains(const std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Tests that need the full string again call SetUp() a second time, which replaces model, shackle,
// upper and lower with fresh objects.
class StorageTest : public ModelTest {
 protected:
  // The model between "U" and "L" with the items of the example string: upper grommet from U to a
  // GP55 shackle's top, lower sling from its bottom to L. Every item is held at both sides.
  void SetUp() override {
    ModelTest::SetUp();
    model = simple_model();
    // Create only ties an item to the model. The item joins the model's lists through the
    // assignments below, which is why an item made the same way elsewhere is reported as not in
    // model.
    shackle = Shackle2D::create(model);
    shackle->kind = "GP55";
    upper = Cable2D::create(model);
    lower = Cable2D::create(model);
    // Only the lower cable's record type is changed; the upper one keeps whatever type its record
    // starts with.
    lower->item->type = SLING;
    model->shackles = {shackle};
    model->cables = {upper, lower};
    // The order of these four connections matters. Once the shackle is deleted, the first and last
    // are the two left, and later checks index model->connections in this order.
    model->connect(upper->points[0], model->upper_circles[0]->point);
    model->connect(upper->points[2], shackle->top);
    model->connect(lower->points[0], shackle->bottom);
    model->connect(lower->points[2], model->lower_circles[0]->point);
  }

  // The model's lists, to show that a refused operation keeps the very same objects.
  struct Lists {
    std::vector<std::shared_ptr<Shackle2D>> shackles;
    std::vector<std::shared_ptr<Cable2D>> cables;
    std::vector<std::shared_ptr<Connection2D>> connections;
    bool operator==(const Lists&) const = default;
  };
  // Copies the three vectors of pointers, so the snapshot stays fixed while the model's own lists
  // change.
  Lists lists() const { return {model->shackles, model->cables, model->connections}; }

  std::shared_ptr<Model2D> model;
  std::shared_ptr<Shackle2D> shackle;
  std::shared_ptr<Cable2D> upper, lower;
};

// --- whole items and loose geometry

TEST_F(StorageTest, ValidModelKeepsEverythingAndADuplicateIsLooseUntilConnected) {
  const Lists before = lists();
  EXPECT_FALSE(model->has_loose_geometry());
  // A fully held string gives sanitize_connections nothing to change, so it reports false.
  EXPECT_FALSE(model->sanitize_connections());
  model->delete_loose_geometry();
  EXPECT_EQ(lists(), before);

  // duplicate_item returns a ModelItem variant. std::get throws if the alternative is not a cable,
  // so this line also checks which kind comes back.
  const ModelItem copy = model->duplicate_item(upper);
  const auto cable = std::get<std::shared_ptr<Cable2D>>(copy);
  EXPECT_EQ(model->cables.back(), cable);
  EXPECT_EQ(cable->points.size(), 3u);
  // The copy takes none of the original's connections, so each of its three points is free and the
  // copy counts as loose geometry.
  for (const auto& p : cable->points) EXPECT_FALSE(model->is_connected(p));
  EXPECT_TRUE(model->has_loose_geometry());
  // The clean-up removes the copy and only the copy: the lists compare equal to the snapshot by
  // identity.
  model->delete_loose_geometry();
  EXPECT_EQ(lists(), before);

  // The duplicated shackle is appended, keeps its kind and has no connections. It is left in place
  // because the test ends here.
  const auto shackle_copy = std::get<std::shared_ptr<Shackle2D>>(model->duplicate_item(shackle));
  EXPECT_EQ(model->shackles.back(), shackle_copy);
  EXPECT_EQ(shackle_copy->kind, Value("GP55"));
  EXPECT_FALSE(model->is_connected(shackle_copy->top));
}

TEST_F(StorageTest, DeletedShackleTakesItsConnectionsAndTheCablesGoAtTheNextCleanUp) {
  // A copy of the point vector, to show that deleting the shackle does not re-lay the cable's
  // points.
  const auto upper_points = upper->points;
  // Deleting the shackle also removes the two connections to its top and bottom, leaving each
  // cable held at one end only.
  model->delete_item(shackle);
  EXPECT_TRUE(model->shackles.empty());
  // Only the circle connections are left; the cables keep their points until they are re-laid.
  ASSERT_EQ(model->connections.size(), 2u);
  EXPECT_EQ(model->connections[0]->points[1], model->upper_circles[0]->point);
  EXPECT_EQ(model->connections[1]->points[1], model->lower_circles[0]->point);
  EXPECT_EQ(upper->points, upper_points);
  EXPECT_FALSE(upper->is_valid());
  // Both cables and their circle connections go in this single call, because the shackle is
  // already gone when the cable list is checked.
  model->delete_loose_geometry();
  EXPECT_TRUE(model->cables.empty());
  EXPECT_TRUE(model->connections.empty());
  // Deleting items prints nothing to the console.
  EXPECT_EQ(console_lines(), std::vector<std::string>{});

  // A deleted cable leaves no connection with an end on it.
  SetUp();
  model->delete_item(lower);
  // The list keeps the very same upper object, and no remaining connection has an end on the
  // deleted sling.
  EXPECT_EQ(model->cables, std::vector{upper});
  for (const auto& c : model->connections)
    for (const auto& p : c->points) EXPECT_NE(p->parent.cable(), lower);
}

// delete_loose_geometry checks the shackle list before the cable list, each once. An item that
// becomes loose only after a later removal therefore stays until the next call.
TEST_F(StorageTest, LooseGeometryGoesInOnePassPerList) {
  // Circle - cable - shackle with a free bottom: the shackle in the first pass, then the cable,
  // now held at one end only.
  model->delete_item(lower);
  model->delete_loose_geometry();
  EXPECT_TRUE(model->shackles.empty());
  EXPECT_TRUE(model->cables.empty());
  EXPECT_TRUE(model->connections.empty());
  EXPECT_FALSE(model->has_loose_geometry());

  // Upper cable - shackle - lower cable to nothing: the shackle is valid at its turn, so only the
  // lower cable goes; the second call takes the shackle and then the upper cable.
  SetUp();
  // Removing the lower circle's only connection leaves the sling held at the shackle's bottom
  // alone.
  model->delete_connections_to(model->lower_circles[0]->point);
  model->delete_loose_geometry();
  EXPECT_EQ(model->shackles, std::vector{shackle});
  EXPECT_EQ(model->cables, std::vector{upper});
  // The shackle's bottom is now free. It was still held when the shackles were checked, so it only
  // counts as loose after that pass.
  EXPECT_TRUE(model->has_loose_geometry());
  model->delete_loose_geometry();
  EXPECT_TRUE(model->shackles.empty());
  EXPECT_TRUE(model->cables.empty());
  EXPECT_TRUE(model->connections.empty());
}

TEST_F(StorageTest, DeletingConnectionsOfAFreePointChangesNothing) {
  const Lists before = lists();
  const auto points = upper->points;
  // The cable's middle point has no connections, and a null point is accepted too. Neither call
  // changes the lists, re-lays points or prints anything.
  model->delete_connections_to(upper->points[1]);
  model->delete_connections_to(nullptr);
  EXPECT_EQ(lists(), before);
  EXPECT_EQ(upper->points, points);
  EXPECT_EQ(console_lines(), std::vector<std::string>{});
}

// Every case must fail before anything changes, so the lists stay identical after each call.
TEST_F(StorageTest, DuplicateAndDeleteCheckTheItemFirst) {
  const Lists before = lists();
  // Made against the model but never added to its lists, so the membership check refuses them.
  const auto stray_cable = Cable2D::create(model);
  const auto stray_shackle = Shackle2D::create(model);
  // The number in each "not in model" message is the item's poslist_ID, as this shackle's 7 shows.
  stray_shackle->poslist_ID = 7;
  struct Case {
    const char* name;
    ModelItem item;
    const char* message;
  };
  const std::vector<Case> cases{
      {"point", upper->points[0], "Item must be a Shackle or a Cable, not a Point"},
      {"circle", model->upper_circles[0], "Item must be a Shackle or a Cable, not a Circle2D"},
      {"connection", model->connections[0],
       "Item must be a Shackle or a Cable, not a Connection2D"},
      {"null", std::shared_ptr<Cable2D>(), "Item must be a Shackle or a Cable, not a NoneType"},
      {"cable of no list", stray_cable, "Item Cable2D (1) not in model"},
      {"shackle of no list", stray_shackle, "Item Shackle2D (7) not in model"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both duplicate_item and delete_item must raise an AssertionError with exactly this message.
    EXPECT_VELM_ERROR(model->duplicate_item(c.item), "AssertionError", c.message);
    EXPECT_VELM_ERROR(model->delete_item(c.item), "AssertionError", c.message);
    EXPECT_EQ(lists(), before);
  }
}

// --- the dictionary and its YAML text

TEST_F(StorageTest, DefaultModelTextIsThatOfASafeDump) {
  // One upper and one lower circle. In the text, i_circle counts upper circles before lower ones,
  // so the lower circle is i_circle 1. Keys come out sorted, and poslist_ID is quoted because a
  // plain 1 would read back as an integer.
  const auto m = Model2D::create(circle("C1", {0, 0, 30}), circle("C2", {0, 0, 10}));
  m->set_default_model();
  EXPECT_EQ(m->to_yml(),
            "cables:\n- EA: -1\n  MBL_total: -1\n  diameter: 20\n  eyeA_length: -1\n  "
            "eyeB_length: -1\n  kgm: -1\n  label: OBSOLETE\n  length: 20\n  length_definition: "
            "Ultimate length\n  n_points: 4\n  offsets: null\n  poslist_ID: '1'\n  "
            "poslist_remarks: ''\n  routing: null\n  spliceA_length: -1\n  spliceB_length: -1\n  "
            "tackle_study_data:\n    apply_bending_losses: true\n    consequence: 1.3\n    "
            "group_id: ''\n    length_tolerance_str: 2.0d\n    lifting: 1.2\n    material: 1.5\n "
            "   termination: 1.0\n    wear_and_application: 1.0\n  type: Grommet\n  wire_type: "
            "Steel IWRC\nconnections:\n- do_reverse_optimum: false\n  from:\n    i_cable: 0\n    "
            "i_point: 0\n    kind: cable\n  to:\n    i_circle: 0\n    kind: circle\n- "
            "do_reverse_optimum: false\n  from:\n    i_cable: 0\n    i_point: 2\n    kind: "
            "cable\n  to:\n    i_circle: 1\n    kind: circle\nlinear_L0: null\nlinear_info: Not "
            "linearized yet\nlinear_k: null\nlinear_weight: null\nshackles: []\n");
}

// The text written, read into a fresh model and written again must be identical. Reading into the
// writing model itself must give new objects with the same text.
TEST_F(StorageTest, WriteReadWriteGivesTheSameText) {
  // Both orientations, a grommet over a bow, routing, offsets and the linearised values.
  const auto second = Shackle2D::create(model);
  second->orientation = ShackleOrientation::bowDown;
  second->poslist_remarks = "pin up";
  model->shackles.push_back(second);
  // Connecting the sling's middle point re-lays it with a free point on each side, so the old
  // middle becomes index 2.
  model->connect(lower->points[1], second->top);  // re-laid: now the sling's point 2
  model->connect(second->bottom, model->lower_circles[0]->point);
  lower->routing = std::vector<bool>{true, false, true};
  lower->offsets = std::vector<velm::Num>{0, 0.25, -1};
  upper->item->length = 31.5;
  // back() is the connection just made, from the second shackle's bottom to the lower circle.
  model->connections.back()->do_reverse_optimum = true;
  model->_linear_L0 = 12.25;
  model->_linear_k = 81000;
  model->_linear_weight = 0.5;
  model->_linearization_info = "Linearized at 1000.0 kN";
  const auto text = model->to_yml();
  // to_yml returns an empty optional when the model cannot be written, which the unwritable-model
  // test shows.
  ASSERT_TRUE(text.has_value());

  // A fresh model from the same circles, so the circle indices in the text resolve to matching
  // circles.
  const auto read = simple_model();
  read->from_yml(*text);
  EXPECT_EQ(read->to_yml(), text);
  ASSERT_EQ(read->cables.size(), 2u);
  // Reading gives each cable the colour index of its position in the list.
  for (size_t i = 0; i < read->cables.size(); ++i) EXPECT_EQ(read->cables[i]->i_color, int64_t(i));
  EXPECT_EQ(read->shackles[1]->orientation, ShackleOrientation::bowDown);
  EXPECT_EQ(read->_linearization_info, "Linearized at 1000.0 kN");
  // A whole number keeps its integer form: 81000 does not come back as 81000.0.
  EXPECT_EQ(velm::repr(velm::to_value(read->_linear_k)), "81000");
  // The connections join the read items as the written ones joined theirs.
  EXPECT_TRUE(read->are_connected(read->cables[1]->points[2], read->shackles[1]->top));
  EXPECT_FALSE(read->has_loose_geometry());

  // Reading into the model itself gives new items for the same text.
  model->from_yml(*text);
  // Reading replaces the items, so the old upper cable is no longer in the list although the text
  // is unchanged.
  EXPECT_FALSE(contains(model->cables, upper));
  EXPECT_EQ(model->to_yml(), text);

  const auto empty = simple_model();
  EXPECT_EQ(empty->to_yml(),
            "cables: []\nconnections: []\nlinear_L0: null\nlinear_info: Not linearized yet\n"
            "linear_k: null\nlinear_weight: null\nshackles: []\n");
  // Reading the empty model's text clears all three lists and resets the linearised values set
  // above to null and the info to its default text.
  model->from_yml(*empty->to_yml());
  EXPECT_TRUE(model->shackles.empty() && model->cables.empty() && model->connections.empty());
  EXPECT_FALSE(model->_linear_L0.has_value());
  EXPECT_EQ(model->_linearization_info, "Not linearized yet");
}

TEST_F(StorageTest, TextsAndNumbersComeBackUnchanged) {
  // The remark mixes a single quote, double quotes, a backslash, a newline and a non-ASCII letter.
  // The writer double-quotes it, escapes each of these, and writes the e-acute as \xE9, as
  // safe_dump does without allow_unicode.
  const std::string remark = "it's \"\"\" a\\b\nline \u00e9";
  upper->item->poslist_remarks = remark;
  // Written as 1.0e-05 with a dot so that YAML 1.1 reads the value back as a float. The integer 7
  // is written without a fraction.
  model->_linear_L0 = 1e-05;
  model->_linear_k = 1e+16;
  model->_linear_weight = 7;
  const std::string text = *model->to_yml();
  EXPECT_NE(text.find("\n  poslist_remarks: \"it's \\\"\\\"\\\" a\\\\b\\nline \\xE9\"\n"),
            std::string::npos);
  EXPECT_NE(text.find("\nlinear_L0: 1.0e-05\nlinear_info: Not linearized yet\n"
                      "linear_k: 1.0e+16\nlinear_weight: 7\n"),
            std::string::npos);

  model->from_yml(text);
  EXPECT_EQ(model->cables[0]->item->poslist_remarks, remark);
  EXPECT_EQ(velm::repr(velm::to_value(model->_linear_L0)), "1e-05");
  EXPECT_EQ(velm::repr(velm::to_value(model->_linear_k)), "1e+16");
  EXPECT_EQ(velm::repr(velm::to_value(model->_linear_weight)), "7");

  // YAML 1.1 reads a plain 1e-05 (no dot) as a text; record fields keep the kinds they are given.
  model->from_yml(
      "shackles:\n- {kind: GP55, orientation: 0, poslist_ID: 1e-05}\n"
      "cables:\n- {n_points: 3, length: 20.0, wire_type: W, diameter: 20, MBL_total: 100, "
      "kgm: 1.5, EA: 1000}\nconnections: []\n");
  EXPECT_EQ(model->shackles[0]->poslist_ID, Value("1e-05"));
  // Kept as given in the document: length 20.0 stays a float and diameter 20 stays an integer.
  EXPECT_EQ(velm::repr(model->cables[0]->item->get_field("length")), "20.0");
  EXPECT_EQ(velm::repr(model->cables[0]->item->get_field("diameter")), "20");
}

// A document of one cable record with the keys given and the required ones.
std::string one_cable(const std::string& keys) {
  // The top-level keys appear in a different order from the writer's, so reading does not depend
  // on key order. MBL_total is not included; callers add it, or the older MBL key, through keys.
  return "shackles: []\nconnections: []\ncables:\n- n_points: 3\n  length: 20\n  wire_type: W\n"
         "  kgm: 1.5\n  EA: 1000\n  diameter: 20\n" +
         keys;
}

// Each case reads into the same model. A successful read replaces the items, so at(0) is always
// this document's first record.
TEST_F(StorageTest, OlderRecordsAreRepaired) {
  struct Case {
    const char* name;
    std::string document;
    std::vector<std::pair<const char*, Value>> expected;  // "cable.<field>", "analysis.<field>"
  };
  // Every case but the MBL one supplies MBL_total, so that case shows the older key standing in
  // for it.
  const std::string mbl = "  MBL_total: 100\n";
  const std::vector<Case> cases{
      {"label with marks",
       one_cable(mbl + "  label: '#41 Remarks'\n"),
       {{"cable.poslist_ID", "41 Remarks"},
        {"cable.poslist_remarks", ""},
        {"cable.label", "#41 Remarks"}}},
      {"label of marks only", one_cable(mbl + "  label: '#'\n"), {{"cable.poslist_ID", ""}}},
      {"no id and no label",
       one_cable(mbl),
       {{"cable.poslist_ID", "1"}, {"cable.label", "LABEL NOT FOUND IN FILE, OLD FORMAT?"}}},
      {"no type and no length definition",
       one_cable(mbl),
       {{"cable.type", "Grommet"}, {"cable.length_definition", "Ultimate length"}}},
      {"MBL", one_cable("  MBL: 12\n"), {{"cable.MBL_total", 12}}},
      {"shackle label and poslist",
       "shackles:\n- {kind: GP55, orientation: 1, label: test, poslist: 3}\ncables: []\n"
       "connections: []\n",
       {{"shackle.poslist_ID", "test"}, {"shackle.poslist_remarks", "test"}}},
      {"five-key analysis data",
       one_cable(mbl + "  tackle_study_data: {lifting: 1.3, consequence: 1.3, material: 1.5, "
                       "termination: 1.0, wear_and_application: 1.0}\n"),
       {{"analysis.lifting", 1.3},
        {"analysis.apply_bending_losses", true},
        {"analysis.length_tolerance_str", "2.0d"},
        {"analysis.group_id", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model->from_yml(c.document);
    for (const auto& [path, value] : c.expected) {
      SCOPED_TRACE(path);
      const std::string p = path;
      // Everything after the first dot is the field name; for example "cable.poslist_ID" gives
      // "poslist_ID".
      const std::string field = p.substr(p.find('.') + 1);
      Value got;
      // The prefix picks the record. Shackle paths name only poslist_ID or poslist_remarks.
      if (p.starts_with("cable."))
        got = model->cables.at(0)->item->get_field(field);
      else if (p.starts_with("analysis."))
        got = model->cables.at(0)->tackle_study_data->get_field(field);
      else
        got = field == "poslist_ID" ? model->shackles.at(0)->poslist_ID
                                    : model->shackles.at(0)->poslist_remarks;
      // Comparing reprs also compares kinds: the text '1' and the number 1 differ, and so do 12
      // and 12.0.
      EXPECT_EQ(velm::repr(got), velm::repr(value));
    }
  }
}

TEST_F(StorageTest, RefusedDocumentsLeaveTheModelAsItWas) {
  // Values that differ from the defaults, so a refused read that reset them would show up in the
  // dictionary text.
  model->_linear_L0 = 12.25;
  model->_linearization_info = "Linearized";
  const std::string before_text = velm::repr(model->to_dict());
  const Lists before = lists();

  // A cable record that stops before EA, for cases that need EA missing or appended.
  const std::string cable_to_kgm =
      "cables:\n- n_points: 3\n  length: 20\n  wire_type: W\n  diameter: 20\n  MBL_total: 100\n"
      "  kgm: 1.5\n";
  const std::string one_shackle = "shackles:\n- {kind: GP55, orientation: 0}\ncables: []\n";
  struct Case {
    const char* name;
    std::string document;
    const char* kind;
    std::string message;
    // The console lines of the fields read before the failure.
    std::vector<std::string> notes = {};
  };
  // The reader prints one "field = value" line per cable field read. A case that fails later lists
  // the lines printed before the failure.
  const std::vector<std::string> notes_to_kgm{"length = 20", "wire_type = W", "diameter = 20",
                                              "MBL_total = 100", "kgm = 1.5"};
  std::vector<std::string> notes_to_ea = notes_to_kgm;
  notes_to_ea.push_back("EA = 1000");
  // A shackle and a grommet whose first point hangs on the upper circle, then `more`: a point of a
  // sling or grommet is connected once.
  const auto twice = [&](const std::string& more) {
    // Keeps the shackle part up to "cables:", then adds a grommet with EA and a first connection
    // from its point 0 to upper circle 0.
    return one_shackle.substr(0, one_shackle.find("cables:")) + cable_to_kgm +
           "  EA: 1000\nconnections:\n"
           "- from: {kind: cable, i_cable: 0, i_point: 0}\n  to: {kind: circle, i_circle: 0}\n" +
           more;
  };
  // Messages name the failing place by list index and key. The repeat cases report the later
  // occurrence and the earlier connection that already holds the point.
  const std::vector<Case> cases{
      {"no shackles", "linear_L0: 3.0\ncables: []\nconnections: []\n", "KeyError",
       "Missing key 'shackles' in the rigging-string model"},
      {"shackles no list", "shackles: 5\ncables: []\nconnections: []\n", "TypeError",
       "shackles of the rigging-string model should be a list, got int"},
      {"no kind",
       "shackles:\n- {kind: GP55, orientation: 0}\n- {orientation: 0}\ncables: []\n"
       "connections: []\n",
       "KeyError", "Missing key 'kind' in shackles[1] of the rigging-string model"},
      {"cable without EA", cable_to_kgm + "connections: []\nshackles: []\n", "KeyError",
       "Missing key 'EA' in cable definition, got {'n_points': 3, 'length': 20, 'wire_type': "
       "'W', 'diameter': 20, 'MBL_total': 100, 'kgm': 1.5} ",
       notes_to_kgm},
      {"orientation 2", "shackles:\n- {kind: GP55, orientation: 2}\ncables: []\nconnections: []\n",
       "ValueError", "2 is not a valid ShackleOrientation"},
      {"cable past the end",
       one_shackle + "connections:\n- from: {kind: cable, i_cable: 0, i_point: 0}\n"
                     "  to: {kind: shackle, i_shackle: 0, location: top}\n",
       "IndexError",
       "i_cable 0 in connections[0]['from'] of the rigging-string model is out of range: the "
       "model has 0 cables"},
      {"a cable without points",
       "shackles: []\ncables:\n- n_points: 0\n  length: 20\n  wire_type: W\n  diameter: 20\n"
       "  MBL_total: 100\n  kgm: 1.5\n  EA: 1000\nconnections:\n"
       "- from: {kind: circle, i_circle: 0}\n  to: {kind: cable, i_cable: 0, i_point: 0}\n",
       "IndexError",
       "i_point 0 in connections[0]['to'] of the rigging-string model is out of range: cable 0 has "
       "0 points",
       notes_to_ea},
      {"location middle",
       one_shackle + "connections:\n- from: {kind: circle, i_circle: 0}\n"
                     "  to: {kind: shackle, i_shackle: 0, location: middle}\n",
       "ValueError",
       "location in connections[0]['to'] of the rigging-string model should be 'top' or 'bottom', "
       "got 'middle'"},
      {"negative weight", "linear_weight: -10\nshackles: []\ncables: []\nconnections: []\n",
       "ValueError", "linear_weight of the rigging-string model should be 0 or larger, got -10"},
      {"a connection repeated",
       twice("- from: {kind: cable, i_cable: 0, i_point: 0}\n  to: {kind: circle, i_circle: 0}\n"),
       "ValueError",
       "connections[1]['from'] of the rigging-string model repeats point 0 of cable 0, which "
       "connections[0]['from'] connects already: a point of a sling or grommet is connected once",
       notes_to_ea},
      {"a point connected to two",
       twice("- from: {kind: cable, i_cable: 0, i_point: 2}\n"
             "  to: {kind: shackle, i_shackle: 0, location: top}\n"
             "- from: {kind: shackle, i_shackle: 0, location: bottom}\n"
             "  to: {kind: cable, i_cable: 0, i_point: 0}\n"),
       "ValueError",
       "connections[2]['to'] of the rigging-string model repeats point 0 of cable 0, which "
       "connections[0]['from'] connects already: a point of a sling or grommet is connected once",
       notes_to_ea},
      {"a point connected to itself",
       twice("- from: {kind: cable, i_cable: 0, i_point: 1}\n"
             "  to: {kind: cable, i_cable: 0, i_point: 1}\n"),
       "ValueError",
       "connections[1]['to'] of the rigging-string model repeats point 1 of cable 0, which "
       "connections[1]['from'] connects already: a point of a sling or grommet is connected once",
       notes_to_ea},
      {"kind rope",
       one_shackle +
           "connections:\n- from: {kind: rope}\n  to: {kind: shackle, i_shackle: 0, location: "
           "top}\n",
       "ValueError", "unknown connection kind: rope"},
      {"analysis key foo",
       cable_to_kgm + "  EA: 1000\n  tackle_study_data: {foo: 1}\nconnections: []\nshackles: []\n",
       "TypeError", "RopeLoopAnalysisData() got an unexpected keyword argument 'foo'", notes_to_ea},
      {"linearised value a text", "linear_L0: 1e-05\nshackles: []\ncables: []\nconnections: []\n",
       "TypeError", "linear_L0 should be a number, got str '1e-05'"},
      {"top level a list", "- 1\n- 2\n", "TypeError",
       "A rigging-string model must be a mapping, not list"},
      {"empty text", "", "TypeError", "A rigging-string model must be a mapping, not NoneType"},
      {"object tag", "!!python/object/apply:os.system ['ls']", "ValueError",
       "YAML tags are not supported: 'tag:yaml.org,2002:python/object/apply:os.system' (line 1, "
       "column 1)"},
      {"anchor and alias", "shackles: &s []\ncables: *s\nconnections: []\n", "ValueError",
       "YAML anchors are not supported (line 1, column 11)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the console lines this case adds are compared with its notes.
    const size_t lines_before = console_lines().size();
    EXPECT_VELM_ERROR(model->from_yml(c.document), c.kind, c.message);
    EXPECT_EQ(velm::repr(model->to_dict()), before_text);
    EXPECT_EQ(lists(), before);
    const auto lines = console_lines();
    EXPECT_EQ(std::vector(lines.begin() + static_cast<ptrdiff_t>(lines_before), lines.end()),
              c.notes);
  }

  // Content whose connection leads to a point outside the model is not put in place.
  Model2D::Content content;
  content.connections = {
      std::make_shared<Connection2D>(std::make_shared<Point>(), model->upper_circles[0]->point)};
  // A connection to a point outside the model is refused when the content is put in place, and the
  // model keeps its old content.
  EXPECT_VELM_ERROR(model->_replace_content(content), "AssertionError",
                    "Some connections were removed during loading");
  EXPECT_EQ(velm::repr(model->to_dict()), before_text);
  EXPECT_EQ(lists(), before);
}

TEST_F(StorageTest, UnwritableModelGivesNoTextAndADiagnostic) {
  // Its first point belongs to no item of the model, so the writer cannot express it as a cable,
  // shackle or circle end.
  model->connections.push_back(
      std::make_shared<Connection2D>(std::make_shared<Point>(), model->upper_circles[0]->point));
  // Instead of raising, to_yml gives no text and logs exactly one debug line with the error.
  EXPECT_EQ(model->to_yml(), std::nullopt);
  ASSERT_EQ(logs().size(), 1u);
  EXPECT_EQ(logs()[0].level, velm::LogLevel::Debug);
  EXPECT_EQ(logs()[0].text,
            "The rigging-string model could not be written as YAML: ValueError: Unknown "
            "connection");
}

// --- the default model

TEST_F(StorageTest, DefaultGrommetHangsBetweenTheFirstCirclesThatAreNoRoundBars) {
  const auto a = circle("A", {-1, 0, 30});
  const auto b = circle("B", {1, 0, 30});
  const auto c = circle("C", {0, 0, 10});
  // The last argument marks R as a round bar. Listed first among the upper circles, it is skipped,
  // so A at index 1 is chosen.
  const auto bar = circle("R", {0, 0, 31}, velm::Vector3::UnitY(), 0.1, true);
  // A shackle and a linearised value are set first, to show that old items are cleared while
  // linearised values and circles are kept.
  const auto m = Model2D::create({bar, a, b}, c);
  m->shackles = {Shackle2D::create(m)};
  m->_linear_L0 = 3.5;
  const auto circles = m->circles();
  m->set_default_model();

  EXPECT_TRUE(m->shackles.empty());
  ASSERT_EQ(m->cables.size(), 1u);
  const auto& grommet = m->cables[0];
  EXPECT_EQ(grommet->item->type, GROMMET);
  ASSERT_EQ(grommet->points.size(), 4u);
  ASSERT_EQ(m->connections.size(), 2u);
  EXPECT_EQ(m->connections[0]->points,
            (std::array{grommet->points[0], m->upper_circles[1]->point}));
  EXPECT_EQ(m->connections[1]->points,
            (std::array{grommet->points[2], m->lower_circles[0]->point}));
  // Of the grommet's four points, only 0 and 2 are connected; 1 and 3 stay free.
  const std::vector<bool> connected{true, false, true, false};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(m->is_connected(grommet->points[i]), connected[i]);
  EXPECT_EQ(m->circles(), circles);
  EXPECT_EQ(m->_linear_L0, velm::Num(3.5));

  // The model's own steps again: slings and shackles give way to the one grommet.
  model->_linear_k = 500;
  model->set_default_model();
  EXPECT_TRUE(model->shackles.empty());
  EXPECT_EQ(model->cables.size(), 1u);
  EXPECT_EQ(model->connections.size(), 2u);
  EXPECT_EQ(model->_linear_k, velm::Num(500));

  // Called on host circles, the choice is the host circles whose model circles it would pick.
  EXPECT_EQ(Model2D::get_upper_and_lower_circles_for_default_model(std::vector{bar, a, b},
                                                                   std::vector{c}),
            std::pair(a, c));
}

TEST_F(StorageTest, NoUsableCircleLeavesTheUnconnectedGrommet) {
  const auto bar1 = circle("R1", {-1, 0, 30}, velm::Vector3::UnitY(), 0.1, true);
  const auto bar2 = circle("R2", {1, 0, 30}, velm::Vector3::UnitY(), 0.1, true);
  const auto m = Model2D::create({bar1, bar2}, circle("C", {0, 0, 10}));
  m->shackles = {Shackle2D::create(m)};
  const std::string message =
      "The default grommet can only be created between circles that are not roundbars. Either the "
      "upper or the lower connection is missing a non-roundbar circle.";
  // The error comes after the old shackle is cleared and the grommet is added, so the grommet is
  // left unconnected with three points.
  EXPECT_VELM_ERROR(m->set_default_model(), "ValueError", message);
  EXPECT_TRUE(m->shackles.empty());
  EXPECT_TRUE(m->connections.empty());
  ASSERT_EQ(m->cables.size(), 1u);
  EXPECT_EQ(m->cables[0]->points.size(), 3u);
  // An empty lower list fails with the same message.
  EXPECT_VELM_ERROR(Model2D::get_upper_and_lower_circles_for_default_model(
                        m->lower_circles, std::vector<std::shared_ptr<Circle2D>>{}),
                    "ValueError", message);
}

}  // namespace
}  // namespace velm_rigging
