// Tests for velm_rigging/strings/hang_line_model_entries.cpp: the shackle, connection and cable
// entries of the model's dictionary, older files' forms included.
#include <gtest/gtest.h>

#include "tests/velm_rigging/strings/hang_line_model_fixture.h"

namespace velm_rigging {
namespace {

using testing::dict;
using testing::ModelTest;
using velm::Value;

// Adds nothing to ModelTest; the tests below use its helpers simple_model, console_lines and
// take_warnings, and each refusal is checked through EXPECT_VELM_ERROR with the exception kind and
// full message.
class EntriesTest : public ModelTest {};

// --- shackle entries

TEST_F(EntriesTest, ShackleEntries) {
  // One shackle entry to read and what from_dict must leave behind; the kind is not part of the
  // case because every entry gives "GP300".
  struct Case {
    const char* name;
    Value entry;
    ShackleOrientation orientation;
    const char* id;
    const char* remarks;
  };
  // Traced: a label "A" overrides both poslist_ID 7 and the remarks; an entry without ids keeps a
  // fresh shackle's "1" and ""; orientation 1.0 is taken as 1, that is bowDown, and the older
  // "poslist" key is passed over without error.
  const std::vector<Case> cases{
      {"label replaces both ids",
       dict({{"orientation", 1}, {"kind", "GP300"}, {"poslist_ID", 7}, {"label", "A"}}),
       ShackleOrientation::bowDown, "A", "A"},
      {"orientation and kind only", dict({{"orientation", 0}, {"kind", "GP300"}}),
       ShackleOrientation::bowUp, "1", ""},
      {"ids, older 'poslist' ignored",
       dict({{"orientation", 1.0},
             {"kind", "GP300"},
             {"poslist_ID", "S1"},
             {"poslist_remarks", "r"},
             {"poslist", 3}}),
       ShackleOrientation::bowDown, "S1", "r"},
  };
  const auto model = simple_model();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh shackle per case, so no case sees values left by the one before.
    const auto shackle = Shackle2D::create(model);
    shackle->from_dict(c.entry);
    EXPECT_EQ(shackle->orientation, c.orientation);
    EXPECT_EQ(shackle->kind, Value("GP300"));
    EXPECT_EQ(shackle->poslist_ID, Value(c.id));
    EXPECT_EQ(shackle->poslist_remarks, Value(c.remarks));
  }

  // A refused entry changes nothing.
  const auto shackle = Shackle2D::create(model);
  // Only 0 (bowUp) and 1 (bowDown) are accepted; 2 raises before the kind is looked at.
  EXPECT_VELM_ERROR(shackle->from_dict(dict({{"orientation", 2}, {"kind", "GP300"}})), "ValueError",
                    "2 is not a valid ShackleOrientation");
  // The second argument names the entry's place in the message; without it the message says "a
  // shackle entry" instead. A valid orientation does not excuse the missing kind.
  EXPECT_VELM_ERROR(
      shackle->from_dict(dict({{"orientation", 1}, {"poslist_ID", "X"}}), "shackles[3]"),
      "KeyError", "Missing key 'kind' in shackles[3] of the rigging-string model");
  EXPECT_VELM_ERROR(shackle->from_dict(dict({{"kind", "GP300"}})), "KeyError",
                    "Missing key 'orientation' in a shackle entry of the rigging-string model");
  // A value that is not a mapping raises TypeError and names the Python type of what was given.
  EXPECT_VELM_ERROR(shackle->from_dict(Value(5), "shackles[3]"), "TypeError",
                    "shackles[3] of the rigging-string model should be a mapping, got int");
  // After four refusals the shackle still holds a fresh shackle's bowUp and "1", so a refused
  // from_dict must assign nothing.
  EXPECT_EQ(shackle->orientation, ShackleOrientation::bowUp);
  EXPECT_EQ(shackle->poslist_ID, Value("1"));

  // to_dict writes the orientation as its number, bowDown as 1, keeps the int 7 as an int, and
  // shows "GP800" because no refused entry set the kind; no label key is written.
  shackle->orientation = ShackleOrientation::bowDown;
  shackle->poslist_ID = 7;
  EXPECT_EQ(velm::repr(shackle->to_dict()),
            "{'orientation': 1, 'kind': 'GP800', 'poslist_ID': 7, 'poslist_remarks': ''}");
}

// --- connection entries

class ConnectionEntriesTest : public ModelTest {
 protected:
  // Two upper circles and one lower; each list gets an extra shackle and cable in front, so the
  // ones under test sit at index 1 and a written position of 0 would show a wrong lookup.
  void SetUp() override {
    ModelTest::SetUp();
    model = Model2D::create({circle("U1", {-1, 0, 20}), circle("U2", {1, 0, 20})},
                            circle("L", {0, 0, 5}));
    shackle = Shackle2D::create(model);
    cable = Cable2D::create(model);
    model->shackles = {Shackle2D::create(model), shackle};
    model->cables = {Cable2D::create(model), cable};
  }
  // No do_reverse_optimum key: reading such an entry leaves the flag false.
  Value entry(Value from, Value to) { return dict({{"from", from}, {"to", to}}); }

  std::shared_ptr<Model2D> model;
  std::shared_ptr<Shackle2D> shackle;
  std::shared_ptr<Cable2D> cable;
};

// Connections are written by position, the owner's index in the model's lists plus the point's
// index or location, and read back to the same point objects.
TEST_F(ConnectionEntriesTest, WrittenAndReadBackByPosition) {
  Connection2D to_shackle(cable->points[2], shackle->bottom);
  const Value written = to_shackle.to_dict(*model);
  EXPECT_EQ(velm::repr(written),
            "{'from': {'kind': 'cable', 'i_cable': 1, 'i_point': 2}, "
            "'to': {'kind': 'shackle', 'i_shackle': 1, 'location': 'bottom'}, "
            "'do_reverse_optimum': False}");
  // A default Connection2D is filled entirely from the entry and the model.
  Connection2D read;
  read.from_dict(*model, written);
  EXPECT_EQ(read.points[0], cable->points[2]);
  EXPECT_EQ(read.points[1], shackle->bottom);
  EXPECT_FALSE(read.do_reverse_optimum);

  // Circles count upper first: the first lower circle of two upper ones is 2.
  Connection2D to_circle(shackle->top, model->lower_circles[0]->point);
  // The flag is written as Python True and placed after both point references.
  to_circle.do_reverse_optimum = true;
  EXPECT_EQ(velm::repr(to_circle.to_dict(*model)),
            "{'from': {'kind': 'shackle', 'i_shackle': 1, 'location': 'top'}, "
            "'to': {'kind': 'circle', 'i_circle': 2}, 'do_reverse_optimum': True}");
}

TEST_F(ConnectionEntriesTest, Reading) {
  const Value top = dict({{"kind", "shackle"}, {"i_shackle", 1}, {"location", "top"}});
  const Value bottom = dict({{"kind", "shackle"}, {"i_shackle", 1}, {"location", "bottom"}});
  // Circle index 2 is the lower circle L, after U1 at 0 and U2 at 1.
  const Value circle2 = dict({{"kind", "circle"}, {"i_circle", 2}});
  Connection2D c;
  // With the flag absent, the reader sets it false.
  c.from_dict(*model, entry(bottom, circle2));
  EXPECT_EQ(c.points[0], shackle->bottom);
  EXPECT_EQ(c.points[1], model->lower_circles[0]->point);
  EXPECT_FALSE(c.do_reverse_optimum);
  // This read leaves c as shackle top to L with the flag set; the refusal loop below checks that
  // this state survives.
  c.from_dict(*model, dict({{"from", top}, {"to", circle2}, {"do_reverse_optimum", true}}));
  EXPECT_EQ(c.points[0], shackle->top);
  EXPECT_TRUE(c.do_reverse_optimum);

  // A malformed entry with the exception kind and message from_dict must raise. An index must be a
  // whole number in range (the circle index 1.0 is refused, unlike a shackle orientation of 1.0),
  // and a location must be exactly "top" or "bottom".
  struct Case {
    const char* name;
    Value entry;
    const char* kind;
    const char* message;
  };
  // Each refusal names the entry, the point reference and the key that is wrong.
  const std::vector<Case> refused{
      {"unknown kind", entry(dict({{"kind", "rope"}}), top), "ValueError",
       "unknown connection kind: rope"},
      {"negative position", entry(top, dict({{"kind", "cable"}, {"i_cable", -1}, {"i_point", 0}})),
       "IndexError",
       "i_cable -1 in connections[4]['to'] of the rigging-string model is out of range: the model "
       "has 2 cables"},
      {"position past the end", entry(top, dict({{"kind", "circle"}, {"i_circle", 3}})),
       "IndexError",
       "i_circle 3 in connections[4]['to'] of the rigging-string model is out of range: the model "
       "has 3 circles"},
      {"point past the end", entry(top, dict({{"kind", "cable"}, {"i_cable", 0}, {"i_point", 3}})),
       "IndexError",
       "i_point 3 in connections[4]['to'] of the rigging-string model is out of range: cable 0 "
       "has 3 points"},
      {"shackle past the end", entry(dict({{"kind", "shackle"}, {"i_shackle", 99}}), top),
       "IndexError",
       "i_shackle 99 in connections[4]['from'] of the rigging-string model is out of range: the "
       "model has 2 shackles"},
      {"position no integer", entry(top, dict({{"kind", "circle"}, {"i_circle", 1.0}})),
       "TypeError",
       "i_circle in connections[4]['to'] of the rigging-string model should be an integer, got "
       "1.0"},
      {"no location", entry(top, dict({{"kind", "shackle"}, {"i_shackle", 0}})), "KeyError",
       "Missing key 'location' in connections[4]['to'] of the rigging-string model"},
      // A shackle has a top and a bottom, nothing else: "Top" is no more a bottom than "middle".
      {"location middle",
       entry(dict({{"kind", "shackle"}, {"i_shackle", 0}, {"location", "middle"}}), top),
       "ValueError",
       "location in connections[4]['from'] of the rigging-string model should be 'top' or "
       "'bottom', got 'middle'"},
      {"location Top",
       entry(top, dict({{"kind", "shackle"}, {"i_shackle", 0}, {"location", "Top"}})), "ValueError",
       "location in connections[4]['to'] of the rigging-string model should be 'top' or "
       "'bottom', got 'Top'"},
      {"no to", dict({{"from", top}}), "KeyError",
       "Missing key 'to' in connections[4] of the rigging-string model"},
      {"reference no mapping", entry(top, Value(3)), "TypeError",
       "connections[4]['to'] of the rigging-string model should be a mapping, got int"},
  };
  for (const Case& r : refused) {
    SCOPED_TRACE(r.name);
    // Each call passes "connections[4]" as the entry's name; the reader appends ['from'] or ['to']
    // for the point reference at fault.
    EXPECT_VELM_ERROR(c.from_dict(*model, r.entry, "connections[4]"), r.kind, r.message);
    // A refused entry changes nothing.
    EXPECT_EQ(c.points[0], shackle->top);
    // Still the lower circle set by the last successful read.
    EXPECT_EQ(c.points[1], model->lower_circles[0]->point);
  }
}

// to_dict must find each point's owner in the model: a new Point without a parent, or a
// Connection2D with no points set, gives "Unknown connection".
TEST_F(ConnectionEntriesTest, WritingAPointTheModelDoesNotKnow) {
  Connection2D parentless(std::make_shared<Point>(), shackle->top);
  EXPECT_VELM_ERROR(parentless.to_dict(*model), "ValueError", "Unknown connection");
  Connection2D unset;
  EXPECT_VELM_ERROR(unset.to_dict(*model), "ValueError", "Unknown connection");
  // The stray cable is created with the model but never put into model->cables, so looking it up
  // in that list fails and its message is passed on.
  const auto stray = Cable2D::create(model);
  Connection2D foreign(stray->points[0], shackle->top);
  EXPECT_VELM_ERROR(foreign.to_dict(*model), "ValueError", "Cable2D (1) is not in list");
}

// --- cable entries

TEST_F(EntriesTest, NewCableEntryAsPythonWritesIt) {
  // A fresh cable's entry, keys in the order written; routing and offsets are None until set.
  const auto cable = Cable2D::create(simple_model());
  EXPECT_EQ(velm::repr(cable->to_dict()),
            "{'n_points': 3, 'length': 20, 'length_definition': 'Ultimate length', "
            "'type': 'Grommet', 'poslist_ID': '1', 'poslist_remarks': '', "
            "'wire_type': 'Steel IWRC', 'diameter': 20, 'MBL_total': -1, 'kgm': -1, 'EA': -1, "
            "'spliceA_length': -1, 'spliceB_length': -1, 'eyeA_length': -1, 'eyeB_length': -1, "
            "'label': 'OBSOLETE', 'routing': None, 'offsets': None, 'tackle_study_data': "
            "{'lifting': 1.2, 'consequence': 1.3, 'material': 1.5, 'termination': 1.0, "
            "'wear_and_application': 1.0, 'apply_bending_losses': True, "
            "'length_tolerance_str': '2.0d', 'group_id': ''}}");
}

// Every kind of field is given a non-default value, quotes in the remarks included, and reading
// the written entry into a new cable must write the same text.
TEST_F(EntriesTest, CableEntryRoundTrip) {
  const auto model = simple_model();
  const auto cable = Cable2D::create(model);
  cable->item->type = SLING;
  cable->item->length = 31.5;
  cable->item->poslist_remarks = "it's \"new\"";
  cable->routing = std::vector<bool>{true, false};
  cable->offsets = std::vector<velm::Num>{0, 0.25};
  cable->tackle_study_data->group_id = "G1";
  const Value entry = cable->to_dict();

  const auto read = Cable2D::create(model);
  read->from_dict(entry);
  EXPECT_EQ(velm::repr(read->to_dict()), velm::repr(entry));
  // Three points from n_points; each belongs to the cable that read the entry, not the one that
  // wrote it, and none carries a suggested position.
  ASSERT_EQ(read->points.size(), 3u);
  for (const auto& p : read->points) {
    EXPECT_EQ(p->parent.cable(), read);
    EXPECT_FALSE(p->_suggested_position.has_value());
  }
  EXPECT_EQ(take_warnings(), std::vector<std::string>{});
  // The 15 fields are those from length to label in the written entry; counted from 0,
  // poslist_remarks is the fifth and is printed without quotes.
  EXPECT_EQ(console_lines().size(), 15u);  // one line per user-data field
  EXPECT_EQ(console_lines()[4], "poslist_remarks = it's \"new\"");
}

// An entry with older keys (diameter_mm, MBL, a label carrying the id) and without
// length_definition, ids, offsets, eyes or splices is read without error.
TEST_F(EntriesTest, OlderCableEntriesAreRepaired) {
  const Value old = dict({{"n_points", 4},
                          {"length", 12.5},
                          {"type", "Grommet"},
                          {"wire_type", "Steel IWRC"},
                          {"diameter_mm", 40},
                          {"MBL", 12},
                          {"kgm", 6.5},
                          {"EA", 90000},
                          {"label", "#41 Remarks"},
                          {"routing", Value::list({true})},
                          {"tackle_study_data", dict({{"lifting", 1.3},
                                                      {"consequence", 1.3},
                                                      {"material", 1.5},
                                                      {"termination", 1.0},
                                                      {"apply_bending_losses", false}})}});
  const auto cable = Cable2D::create(simple_model());
  cable->from_dict(old);
  const RopeLoopUserProperties& item = *cable->item;
  EXPECT_EQ(cable->points.size(), 4u);
  // The leading '#' of the label is dropped to give the id, and the label itself is kept.
  EXPECT_EQ(item.poslist_ID, "41 Remarks");
  EXPECT_EQ(item.poslist_remarks, "");
  EXPECT_EQ(item.label, "#41 Remarks");
  EXPECT_EQ(item.length_definition, ULTIMATE_LENGTH);
  EXPECT_EQ(item.diameter, velm::Num(40));
  EXPECT_EQ(item.MBL_total, velm::Num(12));
  EXPECT_EQ(item.eyeA_length, velm::Num(-1));
  EXPECT_EQ(cable->routing, std::vector<bool>{true});
  EXPECT_FALSE(cable->offsets.has_value());
  // The entry's tackle_study_data lacks wear_and_application, length_tolerance_str and group_id;
  // those come out as a default RopeLoopAnalysisData has them.
  RopeLoopAnalysisData analysis;  // the fields the entry lacks keep their defaults
  analysis.lifting = 1.3;
  analysis.apply_bending_losses = false;
  EXPECT_EQ(*cable->tackle_study_data, analysis);
  // Read fields are noted, repaired ones are not.
  EXPECT_EQ(console_lines(),
            (std::vector<std::string>{"length = 12.5", "type = Grommet", "wire_type = Steel IWRC",
                                      "kgm = 6.5", "EA = 90000", "label = #41 Remarks"}));

  // A label of marks only leaves an empty id; without label or diameter the defaults and the
  // older key's error.
  const auto marks = Cable2D::create(simple_model());
  // Each case copies the older entry and changes one key; the same cable is reused, since every
  // read that succeeds replaces the fields checked.
  velm::Dict only_marks = old.as_dict();
  only_marks.set("label", "###");
  marks->from_dict(Value(only_marks));
  EXPECT_EQ(marks->item->poslist_ID, "");
  // Without any label the id falls back to "1" and the label to a fixed placeholder text.
  velm::Dict no_label = old.as_dict();
  no_label.erase(Value("label"));
  marks->from_dict(Value(no_label));
  EXPECT_EQ(marks->item->poslist_ID, "1");
  EXPECT_EQ(marks->item->label, "LABEL NOT FOUND IN FILE, OLD FORMAT?");
  velm::Dict no_mbl = old.as_dict();
  no_mbl.erase(Value("MBL"));
  // The error names the older key; a hint after it names the key of today's texts.
  EXPECT_VELM_ERROR(marks->from_dict(Value(no_mbl), "cables[1]"), "KeyError",
                    "Missing key 'MBL' in cables[1] of the rigging-string model\n\nhint: Give "
                    "MBL_total, the minimum breaking load [t] of the sling or grommet, or -1 to "
                    "estimate it; MBL is its key in older files");
  // diameter_mm is reported without a hint, unlike MBL.
  velm::Dict no_diameter = old.as_dict();
  no_diameter.erase(Value("diameter_mm"));
  EXPECT_VELM_ERROR(marks->from_dict(Value(no_diameter)), "KeyError",
                    "Missing key 'diameter_mm' in a cable entry of the rigging-string model");
}

// The id and the pointers to the points and the record are held, so each refusal can be checked
// for both replaced objects and changed values.
TEST_F(EntriesTest, RefusedCableEntriesChangeNothing) {
  const auto cable = Cable2D::create(simple_model());
  cable->item->poslist_ID = "kept";
  const auto points = cable->points;
  const auto item = cable->item;

  // The message gives the entry itself after "got", with a trailing space.
  EXPECT_VELM_ERROR(
      cable->from_dict(dict({{"n_points", 3},
                             {"wire_type", "Steel IWRC"},
                             {"diameter", 40},
                             {"MBL_total", 100},
                             {"kgm", 6.5},
                             {"EA", 90000}})),
      "KeyError",
      "Missing key 'length' in cable definition, got {'n_points': 3, 'wire_type': 'Steel "
      "IWRC', 'diameter': 40, 'MBL_total': 100, 'kgm': 6.5, 'EA': 90000} ");
  // length is checked before any field is noted, so the first refusal prints nothing.
  EXPECT_EQ(console_lines(), std::vector<std::string>{});

  EXPECT_VELM_ERROR(cable->from_dict(dict({{"n_points", 3},
                                           {"length", 12.5},
                                           {"wire_type", "Steel IWRC"},
                                           {"diameter", 40},
                                           {"MBL", 100},
                                           {"kgm", 6.5}})),
                    "KeyError",
                    "Missing key 'EA' in cable definition, got {'n_points': 3, 'length': 12.5, "
                    "'wire_type': 'Steel IWRC', 'diameter': 40, 'MBL': 100, 'kgm': 6.5} ");
  // Fields are noted one by one as read, so a refusal at EA still leaves the four read before it
  // noted; the older key MBL is not noted.
  EXPECT_EQ(console_lines(), (std::vector<std::string>{"length = 12.5", "wire_type = Steel IWRC",
                                                       "diameter = 40", "kgm = 6.5"}));

  struct Case {
    const char* name;
    Value entry;
    const char* kind;
    const char* message;
  };
  // Each case is the cable's own full entry with one key replaced through `with`, which copies the
  // mapping before setting the key.
  const Value full = cable->to_dict();
  const auto with = [&full](const char* key, Value v) {
    velm::Dict d = full.as_dict();
    d.set(key, std::move(v));
    return Value(d);
  };
  velm::Dict no_points = full.as_dict();
  no_points.erase(Value("n_points"));
  // n_points must be an integer from 0 to 10000; 3.0 is refused, as is a diameter given as text,
  // an unknown analysis key, an unknown length definition and a safety factor below 1.
  const std::vector<Case> refused{
      {"no n_points", Value(no_points), "KeyError",
       "Missing key 'n_points' in a cable entry of the rigging-string model"},
      {"too many points", with("n_points", 10001), "ValueError",
       "n_points must be an integer from 0 to 10000, got 10001"},
      {"negative points", with("n_points", -1), "ValueError",
       "n_points must be an integer from 0 to 10000, got -1"},
      {"real points", with("n_points", 3.0), "ValueError",
       "n_points must be an integer from 0 to 10000, got 3.0"},
      {"typed field", with("diameter", "40"), "TypeError",
       "diameter should be a number, got str '40'"},
      {"no analysis field", with("tackle_study_data", dict({{"lifting", 1.2}, {"safety", 2}})),
       "TypeError", "RopeLoopAnalysisData() got an unexpected keyword argument 'safety'"},
      {"unknown length definition", with("length_definition", "Nonsense"), "AssertionError",
       "length_definition should be one of 'Ultimate length', 'Nominal length' or 'Circumference "
       "length', got 'Nonsense'"},
      {"factor below 1", with("tackle_study_data", dict({{"lifting", -1.2}})), "ValueError",
       "lifting should be 1 or larger, got -1.2"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_VELM_ERROR(cable->from_dict(c.entry), c.kind, c.message);
    // The same point and record objects, not merely equal ones, and the id set before.
    EXPECT_EQ(cable->points, points);
    EXPECT_EQ(cable->item, item);
    EXPECT_EQ(cable->item->poslist_ID, "kept");
  }
}

}  // namespace
}  // namespace velm_rigging
