// Tests for velm_rigging/strings/hang_line_model_items.cpp: the model's points, shackles, circles
// and cables, their sizes and the cables' re-laying of their points.
#include <gtest/gtest.h>

#include "tests/velm_rigging/strings/hang_line_model_fixture.h"

namespace velm_rigging {
namespace {

using testing::ModelTest;

class ItemsTest : public ModelTest {};

// A new shackle defaults to a bow-up GP800 with position-list ID "1", empty remarks and no scene
// node; both of its points are owned by it.
TEST_F(ItemsTest, NewShackleAndItsSizesFromTheCatalogue) {
  const auto model = simple_model();
  const auto shackle = Shackle2D::create(model);
  EXPECT_EQ(shackle->orientation, ShackleOrientation::bowUp);
  EXPECT_EQ(shackle->kind, velm::Value("GP800"));
  EXPECT_EQ(shackle->poslist_ID, velm::Value("1"));
  EXPECT_EQ(shackle->poslist_remarks, velm::Value(""));
  EXPECT_TRUE(shackle->node.expired());
  EXPECT_EQ(shackle->top->parent.shackle(), shackle);
  EXPECT_EQ(shackle->bottom->parent.shackle(), shackle);
  EXPECT_EQ(shackle->model.lock(), model);

  // GP800: inside length 955 mm, bow 217 mm, pin 208 mm.
  EXPECT_DOUBLE_EQ(shackle->inside_length(), 0.955);
  // Bow-up puts the bow diameter at the top and the pin at the bottom. Turning the shackle
  // bow-down swaps the two without any other change.
  EXPECT_DOUBLE_EQ(*shackle->top->get_diameter(), 0.217);
  EXPECT_DOUBLE_EQ(*shackle->bottom->get_diameter(), 0.208);
  shackle->orientation = ShackleOrientation::bowDown;
  EXPECT_DOUBLE_EQ(*shackle->top->get_diameter(), 0.208);
  EXPECT_DOUBLE_EQ(*shackle->bottom->get_diameter(), 0.217);

  // Nothing is cached: a new kind counts at once, an unknown one fails as the catalogue does.
  shackle->kind = "GP300";
  // Catalogue sizes are in millimetres, so the pin diameter is divided by 1000 to give metres.
  EXPECT_DOUBLE_EQ(shackle->get_pin_diameter(),
                   Shackle::shackle_kind_properties("GP300").pin_diameter / 1000);
  shackle->kind = "GP9";
  EXPECT_VELM_ERROR(shackle->inside_length(), "ValueError",
                    "No data available for a Shackle of kind GP9. Available values printed "
                    "above\n\nhint: the kind next in size is 'GP12.5'");
  // A kind that is not text is refused with a TypeError before any catalogue lookup.
  shackle->kind = 800;
  EXPECT_VELM_ERROR(shackle->inside_length(), "TypeError",
                    "The kind of a shackle must be a text, got int 800");
}

TEST_F(ItemsTest, DiameterAtAPointFollowsItsParent) {
  const auto model = simple_model();
  // A round bar of radius 0.25 gives a diameter of 0.5, both at its point and on the circle
  // itself.
  const auto c = Circle2D::create(circle("C", {0, 0, 0}, velm::Vector3::UnitY(), 0.25, true));
  EXPECT_DOUBLE_EQ(*c->point->get_diameter(), 0.5);
  EXPECT_DOUBLE_EQ(c->get_diameter(), 0.5);
  EXPECT_TRUE(c->is_roundbar());
  EXPECT_EQ(c->point->parent.circle(), c);

  // A point with no parent has no diameter, while a cable as parent is an error rather than none.
  EXPECT_FALSE(Point().get_diameter().has_value());
  const auto cable = Cable2D::create(model);
  EXPECT_VELM_ERROR(cable->points[0]->get_diameter(), "ValueError",
                    "Unknown parent type, cannot determine diameter from parent Cable2D (1)");

  // An owner that is gone reads as none.
  auto point = Shackle2D::create(model)->top;
  EXPECT_TRUE(point->parent.is_none());
  EXPECT_FALSE(point->get_diameter().has_value());
}

TEST_F(ItemsTest, ShackleDuplicateCopiesKindOrientationAndIds) {
  const auto model = simple_model();
  const auto shackle = Shackle2D::create(model);
  shackle->orientation = ShackleOrientation::bowDown;
  shackle->kind = "GP300";
  shackle->poslist_ID = "S7";
  shackle->poslist_remarks = "spare";
  model->shackles.push_back(shackle);
  model->connect(shackle->top, model->upper_circles[0]->point);

  // The copy takes kind, orientation and both IDs but gets new points of its own that are not
  // connected. It is also not added to the model's shackle list.
  const auto copy = shackle->duplicate();
  EXPECT_EQ(copy->orientation, ShackleOrientation::bowDown);
  EXPECT_EQ(copy->kind, velm::Value("GP300"));
  EXPECT_EQ(copy->poslist_ID, velm::Value("S7"));
  EXPECT_EQ(copy->poslist_remarks, velm::Value("spare"));
  EXPECT_NE(copy->top, shackle->top);
  EXPECT_EQ(copy->top->parent.shackle(), copy);
  EXPECT_FALSE(model->is_connected(copy->top));
  EXPECT_EQ(model->shackles.size(), 1u);
}

TEST_F(ItemsTest, NewCable) {
  const auto model = simple_model();
  const auto cable = Cable2D::create(model);
  ASSERT_EQ(cable->points.size(), 3u);
  // A new cable lays out three points on a diagonal, 60 view units apart, and owns each one.
  const std::vector<QPointF> expected{{-60, -60}, {0, 0}, {60, 60}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(cable->points[i]->_suggested_position, expected[i]);
    EXPECT_EQ(cable->points[i]->parent.cable(), cable);
  }
  EXPECT_EQ(cable->str(), "Cable2D (1)");
  EXPECT_EQ(cable->i_color, 0);
  EXPECT_FALSE(cable->color.has_value());
  EXPECT_TRUE(cable->node.expired());

  // Given points keep their position and join the cable.
  const auto given = std::make_shared<Point>();
  // The point given third becomes the middle point, keeps having no suggested position and is
  // re-parented to the new cable.
  const auto other = Cable2D::create(model, nullptr, given);
  EXPECT_EQ(other->points[1], given);
  EXPECT_FALSE(given->_suggested_position.has_value());
  EXPECT_EQ(given->parent.cable(), other);
}

TEST_F(ItemsTest, CableDuplicateAndSetFromDataKeepTheLabel) {
  const auto model = simple_model();
  const auto cable = Cable2D::create(model);
  cable->item->poslist_ID = "W1";
  cable->item->diameter = 56;
  cable->item->label = "mine";
  cable->routing = std::vector<bool>{true};
  cable->tackle_study_data->group_id = "G";
  const auto record = cable->item;

  // set_from_data writes into the existing record. It takes the data's length and default ID "1"
  // but keeps the cable's own label, so "theirs" is dropped.
  RopeLoopUserProperties data;
  data.length = 31.5;
  data.label = "theirs";
  cable->set_from_data(data);
  EXPECT_EQ(cable->item, record);  // the same record object
  EXPECT_EQ(cable->item->length, velm::Num(31.5));
  EXPECT_EQ(cable->item->poslist_ID, "1");
  EXPECT_EQ(cable->item->label, "mine");

  cable->item->poslist_ID = "W1";
  // A duplicate gets a new record with the ID and length but the label "OBSOLETE", fresh
  // tackle-study data and no routing.
  const auto copy = cable->duplicate();
  EXPECT_EQ(copy->item->poslist_ID, "W1");
  EXPECT_EQ(copy->item->length, velm::Num(31.5));
  EXPECT_EQ(copy->item->label, "OBSOLETE");
  EXPECT_NE(copy->item, cable->item);
  EXPECT_EQ(*copy->tackle_study_data, RopeLoopAnalysisData());
  EXPECT_FALSE(copy->routing.has_value());
  EXPECT_EQ(copy->model.lock(), model);
  EXPECT_EQ(copy->points[0]->parent.cable(), copy);
}

// --- validity and end diameters

TEST_F(ItemsTest, ValidityAndEndpointDiameters) {
  // The lower circle has radius 0.5, which gives the 1.0 m end diameter checked below.
  const auto model =
      Model2D::create(circle("U", {0, 0, 20}), circle("L", {0, 0, 5}, velm::Vector3::UnitY(), 0.5));
  const auto shackle = Shackle2D::create(model);
  const auto cable = Cable2D::create(model);
  model->shackles.push_back(shackle);
  model->cables.push_back(cable);
  EXPECT_FALSE(shackle->is_valid());
  EXPECT_FALSE(cable->is_valid());

  model->connect(cable->points[0], shackle->top);
  EXPECT_FALSE(cable->is_valid());
  // While the cable is not valid, both end diameters read 0.0, even at the end that is already
  // connected.
  EXPECT_EQ(cable->get_endpoints_diameters(),
            (std::pair<std::optional<double>, std::optional<double>>{0.0, 0.0}));

  model->connect(cable->points.back(), model->lower_circles[0]->point);
  EXPECT_TRUE(cable->is_valid());
  const auto [a, b] = cable->get_endpoints_diameters();
  EXPECT_DOUBLE_EQ(*a, 0.217);  // the bow of a bowUp GP800 at its top
  EXPECT_DOUBLE_EQ(*b, 1.0);

  // The shackle's top is already joined through the cable, so connecting its bottom as well makes
  // it valid.
  model->connect(shackle->bottom, model->upper_circles[0]->point);
  EXPECT_TRUE(shackle->is_valid());

  // A first point joined to two points makes a valid cable too.
  const auto second = Cable2D::create(model);
  model->cables.push_back(second);
  model->connect(second->points[0], shackle->top);
  model->connect(second->points[0], model->lower_circles[0]->point);
  EXPECT_TRUE(second->is_valid());

  // Items of no model have no connections.
  EXPECT_FALSE(Shackle2D().is_valid());
  EXPECT_FALSE(Cable2D().is_valid());
}

// --- re-laying a cable's points

// A cable of the model whose points are connected as the pattern says (C connected, F free),
// without re-laying.
std::shared_ptr<Cable2D> chain(const std::shared_ptr<Model2D>& model, const std::string& pattern) {
  // The points that create makes are dropped so that the pattern alone decides them. Each 'C'
  // point is tied to the upper circle by pushing a connection directly, rather than through
  // connect.
  const auto cable = Cable2D::create(model);
  cable->points.clear();
  for (const char c : pattern) {
    auto p = std::make_shared<Point>();
    p->parent = PointParent(std::weak_ptr<Cable2D>(cable));
    if (c == 'C')
      model->connections.push_back(
          std::make_shared<Connection2D>(p, model->upper_circles[0]->point));
    cable->points.push_back(std::move(p));
  }
  model->cables.push_back(cable);
  return cable;
}

std::string pattern_of(const Model2D& model, const Cable2D& cable) {
  std::string out;
  for (const auto& p : cable.points) out += model.is_connected(p) ? 'C' : 'F';
  return out;
}

TEST_F(ItemsTest, RelayingKeepsOneFreePointBetweenConnectedOnes) {
  struct Case {
    const char* before;
    const char* after;
  };
  // Relaying puts exactly one free point between two connected ones and keeps the ends as they
  // were. For example, "CCF" gains one F between the C's and keeps its trailing F, giving "CFCF";
  // "CFFFC" collapses three free points to one; a cable of only free points shrinks to three.
  for (const Case& c : {Case{"CFC", "CFC"},
                        {"CCF", "CFCF"},
                        {"CCC", "CFCFC"},
                        {"FFF", "FFF"},
                        {"CFFFC", "CFC"},
                        {"FFFF", "FFF"},
                        {"FC", "FC"},
                        {"", ""}}) {
    SCOPED_TRACE(c.before);
    const auto model = simple_model();
    const auto cable = chain(model, c.before);
    // Relaying must keep the cable's first point object in front, not replace it.
    const auto first = cable->points.empty() ? nullptr : cable->points.front();
    cable->_update_points();
    EXPECT_EQ(pattern_of(*model, *cable), c.after);
    for (const auto& p : cable->points) EXPECT_EQ(p->parent.cable(), cable);
    if (first) {
      EXPECT_EQ(cable->points.front(), first);
    }
  }
}

TEST_F(ItemsTest, RelayingPlacesAnInsertedPointBetweenItsNeighboursInTheView) {
  const auto model = simple_model();
  const auto cable = chain(model, "CC");
  show(*cable->points[0], {0, 0});
  show(*cable->points[1], {100, 50});
  cable->_update_points();
  ASSERT_EQ(cable->points.size(), 3u);
  // The inserted point lies halfway between its neighbours' view positions: (0,0) and (100,50)
  // give (50,25).
  EXPECT_EQ(cable->points[1]->_suggested_position, QPointF(50, 25));

  // Without a live view item on either neighbour the new point gets no position.
  const auto unseen = chain(model, "CC");
  show(*unseen->points[0], {0, 0});
  unseen->_update_points();
  EXPECT_FALSE(unseen->points[1]->_suggested_position.has_value());
}

TEST_F(ItemsTest, RelayingKeepsTheFreePointUnderTheMouse) {
  const auto model = simple_model();
  // Of the three free points, the one under the mouse is the one kept, so a point being dragged
  // survives the relaying.
  const auto cable = chain(model, "CFFFC");
  const auto dragged = cable->points[2];
  show(*dragged, {}, true);
  cable->_update_points();
  EXPECT_EQ(pattern_of(*model, *cable), "CFC");
  EXPECT_EQ(cable->points[1], dragged);
}

}  // namespace
}  // namespace velm_rigging
