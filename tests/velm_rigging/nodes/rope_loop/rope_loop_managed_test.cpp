// Tests for velm_rigging/nodes/rope_loop/rope_loop_managed.cpp: the managed nodes of each sling
// model and of a grommet, their exchange, observation of the pins, colour, deletion and dissolving.
#include <gtest/gtest.h>

#include "tests/velm_rigging/nodes/rope_loop/rope_loop_fixture.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"

namespace velm_rigging {
namespace {

using testing::RopeLoopTest;
using velm::NodePtr;
using velm::Value;

const std::vector<std::string> kDiscreteNodes = {
    "N/_spliceA",   "N/_spliceA1p", "N/_spliceA1",  "N/_spliceA2p", "N/_spliceA2",
    "N/_spliceB1p", "N/_spliceB1",  "N/_spliceB2p", "N/_spliceB2",  "N/_spliceB",
    "N/_main_part", "N/_eyeA",      "N/_eyeB"};

TEST_F(RopeLoopTest, MeanSlingHasOneCableBetweenThePinCentres) {
  auto n = sling("N", "'CA', 'CS', 'CB'");
  EXPECT_EQ(names(n->_nodes), (std::vector<std::string>{"N/_main"}));
  EXPECT_TRUE(n->_sling_nodes_present);
  EXPECT_FALSE(n->_grommet_nodes_present);
  EXPECT_EQ(n->main->manager(), n);
  EXPECT_EQ(names(n->main->connections()), (std::vector<std::string>{"PA", "CS", "PB"}));

  // A taken name gives the free variant.
  run("s.new_point('M/_main')");
  auto m = sling("M", "'CA', 'CB'");
  EXPECT_EQ(names(m->_nodes), (std::vector<std::string>{"M/_main2"}));
}

TEST_F(RopeLoopTest, LumpedAndAccurateSlingsHaveTheSameThirteenNodes) {
  for (const char* model : {"LUMPED", "ACCURATE"}) {
    SCOPED_TRACE(model);
    auto n = sling("N", "'CA', 'CS', 'CB'", std::string(", sling_model=SlingModel.") + model);
    EXPECT_EQ(names(n->_nodes), kDiscreteNodes);
    for (const NodePtr& node : n->_nodes) EXPECT_EQ(node->manager(), n);
    for (const auto& body : {n->sa1, n->sa2, n->sb1, n->sb2})
      EXPECT_EQ(body->fixed(), (velm::Fixity{false, false, false, true, true, true}));
    EXPECT_EQ(n->sa1->rotation(), velm::Vector3(0, 0, 0));
    EXPECT_EQ(n->sb2->rotation(), velm::Vector3(0, 0, 180));
    EXPECT_EQ(n->a1->parent(), n->sa1);
    EXPECT_EQ(n->b2->parent(), n->sb2);
    EXPECT_TRUE(n->spliceA->_draw_fat() && n->spliceB->_draw_fat());
    EXPECT_FALSE(n->main->_draw_fat());
    EXPECT_EQ(n->spliceB->color(), (velm::Color{117, 94, 78}));
    EXPECT_EQ(n->main->color(), velm::kDefaultNodeColor);
    // After the update: eyes from the outer splice points around the pins, the main part from
    // the inner ones over the intermediate connections.
    EXPECT_EQ(names(n->eyeA->connections()),
              (std::vector<std::string>{"N/_spliceA1p", "CA", "N/_spliceA1p"}));
    EXPECT_EQ(names(n->eyeB->connections()),
              (std::vector<std::string>{"N/_spliceB1p", "CB", "N/_spliceB1p"}));
    EXPECT_EQ(names(n->main->connections()),
              (std::vector<std::string>{"N/_spliceA2p", "CS", "N/_spliceB2p"}));
    EXPECT_EQ(names(n->spliceA->connections()),
              (std::vector<std::string>{"N/_spliceA1p", "N/_spliceA2p"}));
    s->delete_node("N");
  }
}

TEST_F(RopeLoopTest, FamilyFollowsTheType) {
  auto n = sling("N", "'CA', 'CS', 'CB'", ", sling_model=SlingModel.LUMPED");
  n->set_type(GROMMET);
  EXPECT_EQ(names(n->_nodes), (std::vector<std::string>{"N/_grommet"}));
  EXPECT_TRUE(n->_grommet_nodes_present);
  EXPECT_FALSE(n->_sling_nodes_present);
  for (const auto& gone : kDiscreteNodes) EXPECT_FALSE(s->node_exists(gone)) << gone;
  n->set_type(SLING);
  EXPECT_EQ(names(n->_nodes), kDiscreteNodes);

  // A second update_type changes nothing.
  const auto before = n->_nodes;
  n->update_type();
  n->update_type();
  EXPECT_EQ(n->_nodes, before);
}

TEST_F(RopeLoopTest, OnlyAMeanSlingObservesItsEndConnections) {
  auto mean = sling("M", "'CA', 'CS', 'CB'");
  auto lumped = sling("L", "'CA', 'CS', 'CB'", ", sling_model=SlingModel.LUMPED");
  auto g = grommet("G", "'CA', 'CS', 'CB'");
  EXPECT_EQ(circle("CA")->observers(), (std::vector<NodePtr>{mean}));
  EXPECT_EQ(circle("CB")->observers(), (std::vector<NodePtr>{mean}));
  EXPECT_TRUE(circle("CS")->observers().empty());

  // Both eyes on one pin: listed once.
  auto same = sling("Same", "'CA', 'CS', 'CA'");
  EXPECT_EQ(circle("CA")->observers(), (std::vector<NodePtr>{mean, same}));

  // Leaving the mean model ends the observation.
  mean->set_slingmodel(SlingModel::ACCURATE);
  EXPECT_EQ(circle("CB")->observers(), (std::vector<NodePtr>{}));
  (void)lumped;
  (void)g;
}

TEST_F(RopeLoopTest, MeanSlingFollowsItsPins) {
  auto n = sling("N", "'CA', 'CS', 'CB'");
  const double length = n->main->length();
  const double eye = *n->_RopeLoop__stored_A_eye_length;

  // The cable is as stiff and as heavy as the whole sling between the pin centres.
  EXPECT_NEAR(n->main->mass_per_length() * n->main->length(), n->mass(), 1e-12);
  EXPECT_NEAR(n->main->diameter(), n->derived_wire_properties()->dia.value() / 1000, 1e-15);
  const auto lengths = sling_wire_length_from_user_data(*n->_data());
  EXPECT_NEAR(n->main->length() + 0.1 + 0.1,
              lengths.main.value() + lengths.spliceA.value() + lengths.spliceB.value() +
                  *n->_RopeLoop__stored_A_eye_length + *n->_RopeLoop__stored_B_eye_length,
              1e-12);

  // A larger pin at A: the eye wraps more of its wire around it and the cable gets shorter.
  run("s['CA'].radius = 0.2");
  EXPECT_LT(*n->_RopeLoop__stored_A_eye_length, eye);
  EXPECT_LT(n->main->length(), length);
  EXPECT_NEAR(n->main->mass_per_length() * n->main->length(), n->mass(), 1e-12);

  // A change the node is told of directly: a middle connection runs the update too.
  circle("CA")->core_set_radius(0.1);
  n->on_observed_node_changed(s->node("CS"));
  EXPECT_DOUBLE_EQ(n->main->length(), length);
  EXPECT_VELM_ERROR(n->on_observed_node_changed(s->node("CT")), "ValueError",
                    "Unknown observed node");

  // A discrete sling is not updated by such a call.
  auto lumped = sling("L", "'CA', 'CS', 'CB'", ", sling_model=SlingModel.LUMPED");
  const double part = lumped->main->length();
  lumped->on_observed_node_changed(s->node("CA"));
  EXPECT_EQ(lumped->main->length(), part);
  EXPECT_FALSE(lumped->_RopeLoop__stored_A_eye_length);
}

// A pin the eye can no longer go around is refused: the circle keeps its radius, the sling its
// length, and the scene still saves a script that runs.
TEST_F(RopeLoopTest, APinTooLargeForTheEyeIsRefusedAndUndone) {
  auto n = sling("N", "'CA', 'CS', 'CB'");
  const double length = n->main->length();
  const std::string saved = s->give_python_code();
  EXPECT_VELM_ERROR(run("s['CA'].radius = 5"), "ValueError",
                    "Sling 'N', eyeA_length on pin 'CA' of 10000 mm: Length of the wire around "
                    "the pin (= 2.0315159273692562) is less than the circumferenec of the pin "
                    "(=31.478758388969727\n\nhint: set the inside length of eye A, in m, with "
                    "eyeA_length in the sling's RopeLoopUserProperties. Measured on a pin of 0 "
                    "mm, as the length definition 'Ultimate length' measures it, an eye of this "
                    "20 mm rope that goes round pin 'CA' of 10000 mm is at least 15.724 m long");
  EXPECT_EQ(circle("CA")->radius(), 0.1);
  EXPECT_EQ(n->main->length(), length);
  EXPECT_EQ(s->give_python_code(), saved);
  EXPECT_EQ(s->copy()->give_python_code(), saved);
}

// An eye its lengths refuse, too short for the pin its length definition measures it on or for
// the pin it hangs on, is named with the sling, the eye's field and that pin with its diameter;
// the hint gives the shortest eye that goes round it (by hand, Python: the inside length on the
// definition's pin whose wire wraps the pin, rounded up to the millimetre). The rope is 20 mm,
// the pins 200 mm; the IMCA pin of the nominal definition 300 mm.
TEST_F(RopeLoopTest, AnEyeTheLengthsRefuseNamesTheSlingTheEyeAndItsPin) {
  const std::string on_ultimate =
      ". Measured on a pin of 0 mm, as the length definition 'Ultimate length' measures it, an "
      "eye of this 20 mm rope that goes round ";
  struct Row {
    const char* name;
    std::string code;
    std::string message;
  };
  const Row rows[] = {
      {"no eye length, on a pin of its own",
       "RopeLoop(s, 'N', connections=('CA', 'CB'), data=RopeLoopUserProperties(type='Sling', "
       "eyeB_length=1, spliceA_length=1, spliceB_length=1))",
       "Sling 'N', eyeA_length on pin 'CA' of 200 mm: Length of eyeA (-1m) should be more than "
       "pin diameter (0mm)\n\nhint: set the inside length of eye A, in m, with eyeA_length in the "
       "sling's RopeLoopUserProperties (-1, its default, is no length)" +
           on_ultimate + "pin 'CA' of 200 mm is at least 0.330 m long"},
      {"an eye too short to go round its pin", "s['M'].eyeB_length = 0.3",
       "Sling 'M', eyeB_length on pin 'CB' of 200 mm: Length of the wire around the pin (= "
       "0.6317492907437219) is less than the circumferenec of the pin (=0.6911503837897545\n\n"
       "hint: set the inside length of eye B, in m, with eyeB_length in the sling's "
       "RopeLoopUserProperties" +
           on_ultimate + "pin 'CB' of 200 mm is at least 0.330 m long"},
      {"an eye too short for the pin of its definition",
       "s['M'].data = RopeLoopUserProperties(type='Sling', eyeA_length=0.3, eyeB_length=1, "
       "spliceA_length=1, spliceB_length=1, length_definition='Nominal length')",
       "Sling 'M', eyeA_length on pin 'CA' of 200 mm: Length of the eye (= 0.31) shall be more "
       "than 2 times radius of the eye (=0.16\n\nhint: set the inside length of eye A, in m, "
       "with eyeA_length in the sling's RopeLoopUserProperties. Measured on a pin of 300 mm, as "
       "the length definition 'Nominal length' measures it, an eye of this 20 mm rope that goes "
       "round pin 'CA' of 200 mm is at least 0.310 m long"},
      {"a discrete sling on a point",
       "RopeLoop(s, 'P', connections=('PA', 'PB'), sling_model=SlingModel.LUMPED, "
       "data=RopeLoopUserProperties(type='Sling', eyeA_length=1, spliceA_length=1, "
       "spliceB_length=1))",
       "Sling 'P', eyeB_length on point 'PB', a pin of 0 mm: Length of eyeB (-1m) should be more "
       "than pin diameter (0mm)\n\nhint: set the inside length of eye B, in m, with eyeB_length "
       "in the sling's RopeLoopUserProperties (-1, its default, is no length)" +
           on_ultimate + "point 'PB', a pin of 0 mm is at least 0.010 m long"},
  };
  // An eye too short to go round its pin, in every sling model: a discrete sling's eye is a cable
  // round the pin, which a solve could balance nowhere.
  std::vector<Row> every_model;
  for (const char* model : {"MEAN", "LUMPED", "ACCURATE"})
    every_model.push_back(
        {model,
         "RopeLoop(s, 'E', connections=('CA', 'CB'), sling_model=SlingModel." + std::string(model) +
             ", data=RopeLoopUserProperties(type='Sling', eyeA_length=1, " +
             "eyeB_length=0.3, spliceA_length=1, spliceB_length=1))",
         "Sling 'E', eyeB_length on pin 'CB' of 200 mm: Length of the wire around the pin (= "
         "0.6317492907437219) is less than the circumferenec of the pin (=0.6911503837897545\n\n"
         "hint: set the inside length of eye B, in m, with eyeB_length in the sling's "
         "RopeLoopUserProperties" +
             on_ultimate + "pin 'CB' of 200 mm is at least 0.330 m long"});
  const auto m = sling("M", "'CA', 'CB'");
  const std::string saved = s->give_python_code();
  for (const std::vector<Row>& table :
       {std::vector<Row>(std::begin(rows), std::end(rows)), every_model}) {
    for (const Row& row : table) {
      SCOPED_TRACE(row.name);
      EXPECT_VELM_ERROR(run(row.code), "ValueError", row.message);
      // Nothing of the refused data stays.
      EXPECT_EQ(s->give_python_code(), saved);
    }
  }
}

// The lengths of a sling that its splices or its eyes and splices refuse keep the texts of the
// lengths, which name no sling: the sling and the fields stand before them, and where the eyes
// and splices leave no main part, their sum; a field that alone is as long as the sling (an eye
// given in mm) is said on the hint line.
TEST_F(RopeLoopTest, SlingLengthsTheyRefuseNameTheSlingTheFieldsAndTheirSum) {
  const auto data = [](const std::string& fields) {
    return "RopeLoop(s, 'S', connections=('CA', 'CB'), data=RopeLoopUserProperties(type='Sling', " +
           fields + "))";
  };
  const std::string more =
      "give the sling a length longer than its eyes and splices together, "
      "or shorter eyes and splices";
  struct Row {
    const char* name;
    std::string code;
    std::string message;
  };
  const Row rows[] = {
      {"shorter than its eyes and splices",
       data("length=3, eyeA_length=1, eyeB_length=0.6, spliceA_length=1, spliceB_length=0.5"),
       "Sling 'S', length 3.0 m with eyeA_length + eyeB_length + spliceA_length + spliceB_length "
       "= 1 + 0.6 + 1 + 0.5 = 3.1 m: Length of sling (3.0m) should be more than length of eyes "
       "and splices together\n\nhint: " +
           more},
      {"an eye given in mm",
       data("length=12.0, eyeA_length=1, eyeB_length=600, spliceA_length=1, spliceB_length=1"),
       "Sling 'S', length 12.0 m with eyeA_length + eyeB_length + spliceA_length + "
       "spliceB_length = 1 + 600 + 1 + 1 = 603 m: Length of sling (12.0m) should be more than "
       "length of eyes and splices together\n\nhint: eyeB_length alone, 600 m, is as long as the "
       "whole sling or longer: every length is in m; " +
           more},
      {"a splice of no length",
       data("length=12.0, eyeA_length=1, eyeB_length=1, spliceA_length=0, spliceB_length=1"),
       "Sling 'S', spliceA_length: Length of spliceA (0m) should be more than 0\n\nhint: set the "
       "length of splice A, in m, with spliceA_length in the sling's RopeLoopUserProperties"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_VELM_ERROR(run(row.code), "ValueError", row.message);
    EXPECT_FALSE(s->node_exists("S"));
  }
}

TEST_F(RopeLoopTest, MeanSlingCableHasTheStiffnessAndMassOfTheSling) {
  // Pins of radius 0.1 m; a 20 mm rope with a main part of 10 m, splices of 1 m and eyes whose
  // wire makes 0.6 m eyes on these pins; a total stiffness of 1000 kN/m and a mass of 1.3 t. By
  // hand (Python): the eye's centre line, 0.61 m long around a radius of 0.11 m, holds
  // 2 sqrt(0.5^2 - 0.11^2) + (pi + 2 asin(0.11 / 0.5)) 0.11 = 1.3698742472647478 m of wire, which
  // on a pin of no diameter makes an eye of 0.6691544378074494 m (bisection). Each eye's legs lean
  // at cos = sqrt(0.5^2 - 0.11^2) / 0.5, so k_eye = 2 cos^2 / (wire / 2) = 2.7786492136780483 per
  // unit EA; with the splices (2 / 1 each) and the main part (1 / 10) in series the sling has
  // 0.08532587602721779 per unit EA, and EA = 1000 / that. The rope that carries weight is
  // 10 + 2 wire + 2 x 2 x 1 (a splice holds the rope twice) = 16.739748494529493 m, so
  // kgm = 1300 / that.
  auto data = std::make_shared<RopeLoopUserProperties>();
  data->type = SLING;
  data->eyeA_length = data->eyeB_length = 0.6691544378074494;
  data->spliceA_length = data->spliceB_length = 1;
  data->length = 13.3383088756149;
  data->EA = 11719.774194653608;
  data->kgm = 77.65947023784955;
  auto n = RopeLoop::create(*s, "N", {"CA", "CS", "CB"}, {.data = data});

  EXPECT_NEAR(*n->_RopeLoop__stored_A_eye_length, 0.6, 1e-9);
  EXPECT_NEAR(n->main->length(), 13.0, 1e-9);  // 13.2 m from eye to eye less the pin radii
  EXPECT_NEAR(n->main->EA(), 13000, 1e-6);
  EXPECT_NEAR(n->main->mass_per_length(), 0.1, 1e-12);
  EXPECT_EQ(n->main->diameter(), 0.02);
}

TEST_F(RopeLoopTest, ColourReachesEveryManagedNode) {
  auto n = sling("N", "'CA', 'CS', 'CB'", ", sling_model=SlingModel.LUMPED");
  run("s['N'].color = (10, 20, 30)");
  EXPECT_EQ(n->color(), (velm::Color{10, 20, 30}));
  for (const NodePtr& node : n->_nodes) EXPECT_EQ(node->color(), (velm::Color{10, 20, 30}));
  // Nodes made later keep the colours of their making.
  n->set_slingmodel(SlingModel::ACCURATE);
  EXPECT_EQ(n->spliceA->color(), (velm::Color{117, 94, 78}));
  EXPECT_EQ(n->main->color(), velm::kDefaultNodeColor);
  EXPECT_EQ(n->color(), (velm::Color{10, 20, 30}));
}

TEST_F(RopeLoopTest, DissolvingAMeanSlingWhoseEndsMeet) {
  // Two slings with both eyes on pin A: each cable runs from PA and back to PA.
  auto one = sling("One", "'CA', 'CS', 'CA'");
  auto two = sling("Two", "'CA', 'CT', 'CA'");
  auto cable_one = one->main;
  run("s.dissolve('One')");
  EXPECT_FALSE(s->node_exists("One"));
  EXPECT_FALSE(one->is_alive());
  auto copy = std::dynamic_pointer_cast<velm::Point>(s->node("PA_copy_to_avoid_loop"));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->parent(), s->node("F"));
  EXPECT_EQ(copy->position(), velm::Vector3(0, 0, 0));
  EXPECT_EQ(copy->manager(), nullptr);
  EXPECT_EQ(names(cable_one->connections()),
            (std::vector<std::string>{"PA", "CS", "PA_copy_to_avoid_loop"}));
  EXPECT_EQ(cable_one->manager(), nullptr);
  EXPECT_FALSE(cable_one->_isloop());

  // The second one gets a copy point of its own.
  run("s.dissolve('Two')");
  EXPECT_TRUE(s->node_exists("PA_copy_to_avoid_loop2"));
  EXPECT_TRUE(circle("CA")->observers().empty());

  // With different ends nothing is added.
  auto three = sling("Three", "'CA', 'CS', 'CB'");
  const auto count = s->node_names().size();
  three->dissolve();
  EXPECT_EQ(s->node_names().size(), count - 1);
  EXPECT_TRUE(s->node_exists("Three/_main"));
}

TEST_F(RopeLoopTest, DissolvingADiscreteSlingKeepsItsNodes) {
  auto n = sling("N", "'CA', 'CS', 'CB'", ", sling_model=SlingModel.LUMPED");
  n->dissolve();
  EXPECT_FALSE(s->node_exists("N"));
  for (const auto& name : kDiscreteNodes) {
    ASSERT_TRUE(s->node_exists(name)) << name;
    EXPECT_EQ(s->node(name)->manager(), nullptr) << name;
  }
}

TEST_F(RopeLoopTest, DeletingARopeLoopTakesItsNodesAndReleasesItsPins) {
  auto n = sling("N", "'CA', 'CS', 'CB'");
  s->delete_node("N");
  EXPECT_FALSE(s->node_exists("N/_main"));
  EXPECT_TRUE(circle("CA")->observers().empty());
  EXPECT_TRUE(circle("CB")->observers().empty());
  // Deleting a pin takes the rope loops over it.
  auto g = grommet("G", "'CA', 'CS'");
  s->delete_node("CS");
  EXPECT_FALSE(s->node_exists("G"));
  EXPECT_FALSE(s->node_exists("G/_grommet"));
}

}  // namespace
}  // namespace velm_rigging
