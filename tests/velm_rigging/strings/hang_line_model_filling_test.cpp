// Tests for velm_rigging/strings/hang_line_model_filling.cpp: the directions of the contacts
// between rigid items, the filling of the private scene with shackles, contacts, slings and
// grommets, and its rebuild by update_private_scene, also on another thread.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/example_rigging_string.h"
#include "tests/velm_rigging/strings/hang_line_model_fixture.h"
#include "velm/scene/cable.h"
#include "velm/scene/contact.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"

namespace velm_rigging {
namespace {

using velm::Num;
using velm::Vector3;

// A sling gets eyes and splices of its own: a rope loop refuses a sling whose eyes are not given.
void set_rope(RopeLoopUserProperties& data, const std::string& type, Num length) {
  data.type = type;
  data.length = length;
  if (type == SLING) {
    data.eyeA_length = data.eyeB_length = 1;
    data.spliceA_length = data.spliceB_length = 0.8;
  }
}

class FillingTest : public testing::ModelTest {
 public:  // the cases of a table build through the fixture
  // A model between "C1" at 40 m and "C2" at 11 m (29 m apart); `upper` adds "C3" beside C1.
  std::shared_ptr<Model2D> model(bool two_upper = false) {
    std::vector<velm::NodePtr> upper{circle("C1", {0, 0, 40}, Vector3::UnitY(), 0.2)};
    if (two_upper) upper.push_back(circle("C3", {3, 0, 40}, Vector3::UnitY(), 0.2));
    m = Model2D::create(upper, circle("C2", {0, 0, 11}, Vector3::UnitY(), 0.1));
    c1 = m->upper_circles[0]->point;
    c2 = m->lower_circles[0]->point;
    return m;
  }
  std::shared_ptr<Shackle2D> shackle(ShackleOrientation orientation = ShackleOrientation::bowUp,
                                     const char* kind = "GP800") {
    auto s = Shackle2D::create(m);
    s->orientation = orientation;
    s->kind = kind;
    m->shackles.push_back(s);
    return s;
  }
  std::shared_ptr<Cable2D> cable(const char* type, Num length, const std::shared_ptr<Point>& from,
                                 const std::shared_ptr<Point>& to) {
    auto c = Cable2D::create(m);
    set_rope(*c->item, type, length);
    m->cables.push_back(c);
    m->connect(c->points.front(), from);
    m->connect(c->points.back(), to);
    return c;
  }
  std::vector<std::string> lines_since(size_t before) const {
    const auto all = console_lines();
    return {all.begin() + static_cast<long>(before), all.end()};
  }
  template <class T>
  std::shared_ptr<T> node(const std::string& name) const {
    return std::dynamic_pointer_cast<T>(m->private_scene->node(name));
  }

  std::shared_ptr<Model2D> m;
  std::shared_ptr<Point> c1, c2;
};

// ---------------------------------------------------------------------------------------------------
// Contact directions

TEST_F(FillingTest, ContactDirections) {
  using Points = std::array<std::shared_ptr<Point>, 2>;
  struct Case {
    const char* name;
    // Builds the model and returns the check to run after a successful run.
    std::function<std::function<void()>(FillingTest&)> build;
    std::vector<std::string> lines;
    const char* error_kind = nullptr;
    const char* error = nullptr;
  };
  const std::string between_endpoints =
      "A (string of) shackles can not be created between two endpoints - there needs to be a "
      "sling or grommet somewhere in between";
  const std::string circular = "Shackle already has a parent - circular reference";
  const std::vector<Case> cases{
      {"no shackles: no contacts",
       [](FillingTest& t) -> std::function<void()> {
         t.cable(SLING, 20, t.c1, t.c2);
         return [&t] { EXPECT_TRUE(t.m->connections_that_become_geometric_contacts().empty()); };
       },
       {}},
      {"a cable-to-shackle connection keeps its order",
       [](FillingTest& t) -> std::function<void()> {
         const auto s = t.shackle();
         t.m->connect(t.c1, s->top);
         const auto sl = Cable2D::create(t.m);
         t.m->cables.push_back(sl);
         t.m->connect(s->bottom, sl->points.front());
         t.m->connect(sl->points.back(), t.c2);
         return [&t, s, sl] {
           EXPECT_EQ(t.m->connections_that_become_geometric_contacts().size(), 1u);
           EXPECT_EQ(t.m->connections[1]->points, (Points{s->bottom, sl->points.front()}));
         };
       },
       {}},
      {"a shackle top joined shackle point first is turned",
       [](FillingTest& t) -> std::function<void()> {
         const auto s = t.shackle();
         t.m->connect(s->top, t.c1);
         t.cable(SLING, 20, s->bottom, t.c2);
         return [&t, s] {
           EXPECT_EQ(t.m->connections[0]->points, (Points{t.c1, s->top}));
           EXPECT_EQ(s->_has_parent.circle(), t.m->upper_circles[0]);
         };
       },
       {"switched on shackle-circle"}},
      {"circle - shackle 1 - shackle 2 - sling: parent first down the chain",
       [](FillingTest& t) -> std::function<void()> {
         const auto s1 = t.shackle();
         const auto s2 = t.shackle();
         t.m->connect(t.c1, s1->top);
         t.m->connect(s2->top, s1->bottom);
         t.cable(SLING, 20, s2->bottom, t.c2);
         return [&t, s1, s2] {
           EXPECT_EQ(t.m->connections[0]->points, (Points{t.c1, s1->top}));
           EXPECT_EQ(t.m->connections[1]->points, (Points{s1->bottom, s2->top}));
           EXPECT_EQ(s1->_has_parent.circle(), t.m->upper_circles[0]);
           EXPECT_EQ(s2->_has_parent.shackle(), s1);
         };
       },
       {"switched on shackle"}},
      {"two shackles held only by slings: the first point's owner is the root",
       [](FillingTest& t) -> std::function<void()> {
         const auto s1 = t.shackle();
         const auto s2 = t.shackle();
         t.cable(SLING, 10, t.c1, s1->top);
         t.m->connect(s2->top, s1->bottom);
         t.cable(SLING, 10, s2->bottom, t.c2);
         return [&t, s1, s2] {
           EXPECT_EQ(t.m->connections[2]->points, (Points{s2->top, s1->bottom}));
           EXPECT_TRUE(s2->_has_parent.is_none());
           EXPECT_EQ(s1->_has_parent.shackle(), s2);
         };
       },
       {}},
      {"circle - shackle - shackle - circle",
       [](FillingTest& t) -> std::function<void()> {
         const auto s1 = t.shackle();
         const auto s2 = t.shackle();
         t.m->connect(s2->bottom, t.c2);
         t.m->connect(s1->bottom, s2->top);
         t.m->connect(t.c1, s1->top);
         return {};
       },
       {},
       "ValueError",
       between_endpoints.c_str()},
      {"a ring of shackles hanging from a circle",
       [](FillingTest& t) -> std::function<void()> {
         const auto s1 = t.shackle();
         const auto s2 = t.shackle();
         t.m->connect(t.c1, s1->top);
         t.m->connect(s1->bottom, s2->top);
         t.m->connect(s2->bottom, s1->top);
         return {};
       },
       {"switched on shackle", "switched on shackle"},
       "AssertionError",
       circular.c_str()},
      {"a free ring of shackles, held by slings",
       [](FillingTest& t) -> std::function<void()> {
         const auto s1 = t.shackle();
         const auto s2 = t.shackle();
         t.m->connect(s1->bottom, s2->top);
         t.m->connect(s2->bottom, s1->top);
         t.cable(SLING, 10, t.c1, s1->top);
         t.cable(SLING, 10, s2->bottom, t.c2);
         return {};
       },
       {"switched on shackle", "switched on shackle"},
       "AssertionError",
       circular.c_str()},
      {"two circle points joined",
       [](FillingTest& t) -> std::function<void()> {
         t.m->connect(t.c1, t.c2);
         return {};
       },
       {},
       "AssertionError",
       "Error in algorithm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scene = std::make_shared<velm::Scene>();
    model();
    const auto check = c.build(*this);
    size_t before = console_lines().size();
    if (c.error) {
      EXPECT_VELM_ERROR(m->set_connection_directions(), c.error_kind, c.error);
      EXPECT_EQ(lines_since(before), c.lines);
      for (const auto& s : m->shackles)  // a root never keeps a mark of its own
        if (const auto mark = s->_has_parent.shackle()) {
          EXPECT_NE(mark, s);
        }
      continue;
    }
    m->set_connection_directions();
    EXPECT_EQ(lines_since(before), c.lines);
    check();
    // A second run settles everything the same way and turns nothing.
    before = console_lines().size();
    m->set_connection_directions();
    EXPECT_EQ(lines_since(before), std::vector<std::string>{});
    check();
  }
}

// ---------------------------------------------------------------------------------------------------
// Heights of the lower frame and the shackles

TEST_F(FillingTest, PlacesByTheDeterminedGeometry) {
  struct Case {
    const char* name;
    ShackleOrientation orientation;
    bool keep_length;
    double lower_z, shackle_z, shackle_ry;
  };
  const std::vector<Case> cases{
      {"bow up: by its bottom", ShackleOrientation::bowUp, false, -11.0, -6.6, 0.0},
      {"bow down: by its top, turned", ShackleOrientation::bowDown, false, -11.0, -5.5495, 180.0},
      {"length kept: the frame stays", ShackleOrientation::bowUp, true, -29.0, -6.6, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scene = std::make_shared<velm::Scene>();
    model();
    const auto s = shackle(c.orientation);
    cable(SLING, 5.045, c1, s->top);
    cable(SLING, 4, s->bottom, c2);
    m->update_private_scene(c.keep_length);
    ASSERT_TRUE(m->z_dist.has_value());
    EXPECT_NEAR(*m->z_dist, 10.0, 1e-12);
    EXPECT_NEAR(m->lower_frame->z(), c.lower_z, 1e-9);
    const auto n = node<Shackle>("Shackle1");
    EXPECT_NEAR(n->z(), c.shackle_z, 1e-9);
    EXPECT_NEAR(n->ry(), c.shackle_ry, 1e-9);
    EXPECT_EQ(n->fixed(), velm::kAllFree);
  }
}

TEST_F(FillingTest, AShackleTheGeometryDidNotReachStartsHalfWay) {
  // The height is found across a sling; the shackle hangs in a grommet that keeps two unknown
  // points, so its ends have no height. It starts half-way down instead of failing.
  model();
  cable(SLING, 29, c1, c2);
  const auto s = shackle();
  const auto g = cable(GROMMET, 20, c1, s->top);
  m->connect(g->points[1], s->bottom);
  m->update_private_scene();
  ASSERT_TRUE(m->z_dist.has_value());
  EXPECT_FALSE(s->bottom->vertical_position.has_value());
  EXPECT_NEAR(m->lower_frame->z(), -31.9, 1e-9);
  EXPECT_NEAR(node<Shackle>("Shackle1")->z(), -14.5, 1e-9);
}

TEST_F(FillingTest, PlacesByTheViewWithoutGeometry) {
  // Two grommets, one over C1 and both shackle tops, one over C2 and both bottoms: each keeps two
  // unknown points, so no height is found and the shackles start by the view.
  struct Case {
    const char* name;
    std::optional<double> c1_y, c2_y, shackle_y;  // view heights; none: not in the view
    double relative_depth;
  };
  const std::vector<Case> cases{
      {"no view", std::nullopt, std::nullopt, std::nullopt, 0.5},
      {"circles at 0 and 200, shackles at 50", 0.0, 200.0, 50.0, 0.25},
      {"circles at one height: never divided by", 80.0, 80.0, 50.0, 0.5},
      {"shackles not in the view", 0.0, 200.0, std::nullopt, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scene = std::make_shared<velm::Scene>();
    model();
    const auto s1 = shackle();
    const auto s2 = shackle();
    const auto g1 = cable(GROMMET, 20, c1, s1->top);
    m->connect(g1->points[1], s2->top);
    const auto g2 = cable(GROMMET, 20, c2, s1->bottom);
    m->connect(g2->points[1], s2->bottom);
    ViewHeights view;
    if (c.c1_y) view.set_circle_point_y(c1, *c.c1_y);
    if (c.c2_y) view.set_circle_point_y(c2, *c.c2_y);
    if (c.shackle_y)
      for (const auto& s : {s1, s2}) view.set_shackle_y(s, *c.shackle_y);
    m->update_private_scene(false, view);
    EXPECT_FALSE(m->z_dist.has_value());
    EXPECT_DOUBLE_EQ(m->lower_frame->z(), -29.0);
    for (const char* name : {"Shackle1", "Shackle2"})
      EXPECT_NEAR(node<Shackle>(name)->z(), -c.relative_depth * 29.0, 1e-9) << name;
  }

  // With the length kept there is no extent: half-way down, whatever the view says.
  ViewHeights view;
  view.set_circle_point_y(c1, 0.0);
  view.set_circle_point_y(c2, 200.0);
  view.set_shackle_y(m->shackles[0], 50.0);
  m->update_private_scene(true, view);
  EXPECT_NEAR(node<Shackle>("Shackle1")->z(), -14.5, 1e-9);
}

// ---------------------------------------------------------------------------------------------------
// Nodes, names and back-references

TEST_F(FillingTest, NodesNamesAndBackReferences) {
  model();
  const auto s1 = shackle();
  s1->poslist_ID = 7;
  s1->poslist_remarks = "spare";
  const auto s2 = shackle(ShackleOrientation::bowDown, "GP55");
  m->connect(c1, s1->top);
  const auto sl = cable(SLING, 10, s1->bottom, s2->top);
  const auto gr = cable(GROMMET, 20, s2->bottom, c2);
  m->update_private_scene();

  std::vector<std::string> names;
  for (const auto& n : m->_rigging_nodes) names.push_back(n->name());
  EXPECT_EQ(names, (std::vector<std::string>{"Shackle1", "Shackle2", "GC1", "Sling1", "Grommet1"}));

  const auto n1 = node<Shackle>("Shackle1");
  EXPECT_EQ(s1->node.lock(), n1);
  EXPECT_EQ(n1->_rigging_string_item.lock(), s1);
  EXPECT_EQ(n1->poslist_ID(), "7");
  EXPECT_EQ(n1->poslist_remarks(), "spare");
  EXPECT_EQ(n1->kind(), "GP800");
  EXPECT_EQ(node<Shackle>("Shackle2")->kind(), "GP55");
  // The item keeps what it held: its values were not written back as the node's texts.
  EXPECT_EQ(s1->poslist_ID, velm::Value(7));
  EXPECT_TRUE(s1->poslist_ID.is_int());

  const auto sling = node<RopeLoop>("Sling1");
  const auto grommet = node<RopeLoop>("Grommet1");
  EXPECT_EQ(sl->node.lock(), sling);
  EXPECT_EQ(sling->_model_reference.lock(), sl);
  EXPECT_EQ(gr->node.lock(), grommet);
  EXPECT_EQ(grommet->_model_reference.lock(), gr);
  EXPECT_EQ(sling->mode(), RopeLoopMode::LINE);
  EXPECT_EQ(grommet->mode(), RopeLoopMode::LINE);
  EXPECT_EQ(sling->connections(),
            (std::vector<velm::NodePtr>{n1->pin, node<Shackle>("Shackle2")->pin}));
  EXPECT_EQ(grommet->analysis_data, gr->tackle_study_data);

  // The rope loop holds a copy of the item's record and writes its changes into the item.
  EXPECT_NE(grommet->_data(), gr->item);
  m->private_scene->run_code("s['Grommet1'].length = 25");
  EXPECT_EQ(gr->item->length, Num(25));

  // A rebuild leaves the old nodes dead; the items point at the new ones.
  m->update_private_scene();
  EXPECT_FALSE(n1->is_alive());
  EXPECT_EQ(s1->node.lock(), node<Shackle>("Shackle1"));
}

TEST_F(FillingTest, ContactSettings) {
  // Each row: whether the parent is an end circle, at which end the child hangs, the bows of parent
  // and child; the contact's values, and whether the child's and the parent's circles are bows.
  struct Row {
    bool parent_circle, child_at_bottom, parent_up, child_up;
    int rotation_on_parent, child_rotation;
    bool inside, child_fixed, fixed_to_parent;
    bool child_bow, parent_bow;
  };
  // Between shackles the fixities are the model's, set apart here so that a swap shows.
  const std::vector<Row> rows{
      {true, true, false, true, -90, 90, true, true, false, false, false},
      {true, true, false, false, -90, 270, true, true, false, true, false},
      {true, false, false, true, 90, 270, true, true, false, true, false},
      {true, false, false, false, 90, 90, true, true, false, false, false},
      {false, true, true, true, 90, -90, false, false, true, false, false},
      {false, true, true, false, 90, 90, false, false, true, true, false},
      {false, true, false, true, -90, -90, false, false, true, false, true},
      {false, true, false, false, -90, 90, false, false, true, true, true},
      {false, false, true, true, -90, 90, false, false, true, true, false},
      {false, false, true, false, -90, -90, false, false, true, false, false},
      {false, false, false, true, 90, 90, false, false, true, true, true},
      {false, false, false, false, 90, -90, false, false, true, false, true},
  };
  const auto up = [](bool bow_up) {
    return bow_up ? ShackleOrientation::bowUp : ShackleOrientation::bowDown;
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE("row " + std::to_string(i + 1));
    scene = std::make_shared<velm::Scene>();
    model();
    m->shackle_shackle_child_fixed = false;
    m->shackle_shackle_parent_fixed = true;
    std::shared_ptr<Point> above = c1;
    std::shared_ptr<Shackle2D> parent;
    if (!r.parent_circle) {
      parent = shackle(up(r.parent_up));
      m->connect(c1, parent->top);
      above = parent->bottom;
    }
    const auto child = shackle(up(r.child_up));
    m->connect(above, r.child_at_bottom ? child->bottom : child->top);
    cable(SLING, 10, r.child_at_bottom ? child->top : child->bottom, c2);
    m->update_private_scene();

    const auto gc = node<velm::GeometricContact>(r.parent_circle ? "GC1" : "GC2");
    ASSERT_NE(gc, nullptr);
    EXPECT_EQ(gc->rotation_on_parent(), r.rotation_on_parent);
    EXPECT_EQ(gc->child_rotation(), r.child_rotation);
    EXPECT_EQ(gc->inside(), r.inside);
    EXPECT_EQ(gc->child_fixed(), r.child_fixed);
    EXPECT_EQ(gc->fixed_to_parent(), r.fixed_to_parent);
    const auto child_node = child->node.lock();
    EXPECT_EQ(gc->child(), r.child_bow ? child_node->bow : child_node->pin);
    if (r.parent_circle) {
      EXPECT_EQ(gc->parent(), m->private_upper_circles[0]);
    } else {
      const auto parent_node = parent->node.lock();
      EXPECT_EQ(gc->parent(), r.parent_bow ? parent_node->bow : parent_node->pin);
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// Routing, offsets and colour of the rope loops

TEST_F(FillingTest, RoutingAndOffsets) {
  // A sling between its two end circles: no direction search, the node's offsets stored.
  model();
  const auto sl = cable(SLING, 29, c1, c2);
  sl->offsets = std::vector<Num>{1.0, 2.0, 3.0};  // of a wrong length: give way
  m->update_private_scene();
  const auto sling = node<RopeLoop>("Sling1");
  EXPECT_FALSE(sl->routing.has_value());
  const auto node_offsets = sling->offsets();
  EXPECT_EQ(sl->offsets, std::vector<Num>(node_offsets.begin(), node_offsets.end()));
  EXPECT_EQ(sling->color(), velm::kDefaultNodeColor);

  // A grommet's stored routing of the right length is kept, whatever the user's flips say.
  scene = std::make_shared<velm::Scene>();
  model();
  const auto gr = cable(GROMMET, 60, c1, c2);
  gr->routing = std::vector<bool>{true, false};
  gr->color = velm::Color{10, 20, 30};
  m->connections[0]->do_reverse_optimum = true;
  m->update_private_scene();
  const auto grommet = node<RopeLoop>("Grommet1");
  EXPECT_EQ(grommet->reversed(), (std::vector<bool>{true, false}));
  EXPECT_EQ(gr->routing, (std::vector<bool>{true, false}));
  EXPECT_EQ(grommet->color(), (velm::Color{10, 20, 30}));
}

TEST_F(FillingTest, OptimumRoutingWithTheUsersFlip) {
  // A grommet over C1, C2 and C3 without stored routing: the optimum, with the direction at its
  // second connected point negated where the user flipped it; then stored and kept.
  const auto routing = [this](bool flip) {
    scene = std::make_shared<velm::Scene>();
    model(true);
    const auto gr = cable(GROMMET, 80, c1, m->upper_circles[1]->point);
    m->connect(gr->points[1], c2);
    if (flip) m->connections_with_point(gr->points[2]).front()->do_reverse_optimum = true;
    m->update_private_scene();
    EXPECT_EQ(node<RopeLoop>("Grommet1")->reversed(), *gr->routing);
    return *gr->routing;
  };
  const std::vector<bool> optimum = routing(false);
  ASSERT_EQ(optimum.size(), 3u);
  std::vector<bool> flipped = optimum;
  flipped[1] = !flipped[1];
  EXPECT_EQ(routing(true), flipped);

  // Stored: a second filling keeps it.
  m->update_private_scene();
  EXPECT_EQ(node<RopeLoop>("Grommet1")->reversed(), flipped);
}

// A grommet over C1, C2 and C3 runs out and back over C2: the search chooses the side of each pass,
// and the two passes lie side by side there, one rope diameter apart centre to centre, as a rigger
// lays them. The model keeps the offsets the node holds.
TEST_F(FillingTest, AGrommetsTwoPassesOverAPinLieOneDiameterApart) {
  model(true);
  const auto gr = cable(GROMMET, 80, c1, m->upper_circles[1]->point);
  gr->item->diameter = 40;  // [mm]
  m->connect(gr->points[1], c2);
  m->update_private_scene();
  const auto grommet = node<RopeLoop>("Grommet1");
  ASSERT_EQ(grommet->mode(), RopeLoopMode::LINE);
  const std::vector<double> o = grommet->offsets();
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o[0], 0.0);
  EXPECT_EQ(o[2], 0.0);
  EXPECT_EQ(std::abs(o[1]), 0.02);
  EXPECT_EQ(gr->offsets, std::vector<Num>(o.begin(), o.end()));

  // The main cable passes C1, C2, C3, C2, C1; C2's axis is y.
  const auto& arcs = grommet->main->geometry().arcs;
  ASSERT_EQ(arcs.size(), 5u);
  EXPECT_NEAR(std::abs(arcs[1].centre.y() - arcs[3].centre.y()), 0.04, 1e-12);
  EXPECT_NEAR(arcs[1].centre.y() + arcs[3].centre.y(), 0.0, 1e-12);
}

// ---------------------------------------------------------------------------------------------------
// Private circles of connection points

TEST_F(FillingTest, GiveCircleNodeRefusesCablesAndShacklesWithoutNode) {
  model();
  const auto s = shackle();
  s->poslist_ID = 7;
  const auto sl = cable(SLING, 20, c1, c2);
  EXPECT_EQ(m->_give_VELM_circle_node(c2), m->private_lower_circles[0]);
  EXPECT_VELM_ERROR(m->_give_VELM_circle_node(sl->points[1]), "ValueError",
                    "Invalid connection on cable/sling");
  EXPECT_VELM_ERROR(m->_give_VELM_circle_node(s->top), "ValueError",
                    "Shackle '7' has no node (yet), can not return VELM.Circle");
}

// ---------------------------------------------------------------------------------------------------
// update_private_scene

TEST_F(FillingTest, UpdateRemovesLooseGeometryAndRebuildsInPlace) {
  model();
  const auto loose = shackle();
  m->connect(c1, loose->top);  // its bottom is free
  cable(SLING, 29, c1, c2);
  const velm::Scene* const before = m->private_scene.get();
  m->update_private_scene();
  EXPECT_TRUE(m->shackles.empty());
  EXPECT_EQ(m->connections.size(), 2u);
  const auto names = m->private_scene->node_names();
  m->update_private_scene();
  EXPECT_EQ(m->private_scene.get(), before);
  EXPECT_EQ(m->private_scene->node_names(), names);
  EXPECT_EQ(m->_rigging_nodes.size(), 1u);
}

TEST_F(FillingTest, AFailedFillingLeavesTheNextOneAClearedScene) {
  // A grommet point joined to two circles gives the rope loop three connections but only two flags
  // (one per connected point): the rope loop refuses them after it was made.
  model(true);
  const auto gr = cable(GROMMET, 80, c1, c2);
  m->connect(gr->points.front(), m->upper_circles[1]->point);
  const auto error = velm::testing::expect_error([&] { m->update_private_scene(); });
  EXPECT_EQ(error.kind(), "AssertionError");
  EXPECT_EQ(error.message(),
            "number of bools for reversed needs to be the same as number of connections (3, but "
            "got 2");
  EXPECT_TRUE(m->private_scene->node_exists("Grommet1"));

  m->connections.pop_back();
  m->update_private_scene();
  EXPECT_TRUE(m->private_scene->node_exists("Grommet1"));
  EXPECT_FALSE(m->private_scene->node_exists("Grommet2"));
  EXPECT_EQ(m->_rigging_nodes.size(), 1u);
}

TEST_F(FillingTest, FilledScenesSaveAndRunBack) {
  const auto example = velm::testing::example_rigging_string(*scene);
  m = example.model;
  m->update_private_scene();
  // And a string with a contact on its upper circle.
  const auto other_scene = std::make_shared<velm::Scene>();
  scene = other_scene;
  model();
  const auto s = shackle();
  m->connect(c1, s->top);
  cable(SLING, 20, s->bottom, c2);
  m->update_private_scene();
  for (const auto& model_scene : {example.model->private_scene, m->private_scene}) {
    const std::string text = model_scene->give_python_code();
    EXPECT_EQ(model_scene->copy()->give_python_code(), text);
  }
  EXPECT_TRUE(m->private_scene->node_exists("GC1"));
}

// ---------------------------------------------------------------------------------------------------
// Threads

// A view item that fails the test when it is asked anything.
class UntouchableViewItem : public ViewItem {
 public:
  QPointF pos() const override {
    ADD_FAILURE() << "the view was read";
    return {};
  }
  bool isUnderMouse() const override {
    ADD_FAILURE() << "the view was read";
    return false;
  }
};

TEST_F(FillingTest, FillsOnAnotherThreadFromHeightsTakenBefore) {
  struct Filled {
    std::vector<std::string> names;
    std::vector<Vector3> positions, rotations;
  };
  const auto fill = [](bool on_thread) {
    const auto user_scene = std::make_shared<velm::Scene>();
    const auto example = velm::testing::example_rigging_string(*user_scene);
    const auto string_model = example.model;
    // A shackle hanging in a contact from C1 beside the string, held below by a sling.
    const auto s = Shackle2D::create(string_model);
    string_model->shackles.push_back(s);
    string_model->connect(string_model->upper_circles[0]->point, s->top);
    const auto sl = Cable2D::create(string_model);
    set_rope(*sl->item, SLING, 20);
    string_model->cables.push_back(sl);
    string_model->connect(sl->points.front(), s->bottom);
    string_model->connect(sl->points.back(), string_model->lower_circles[0]->point);

    std::vector<std::shared_ptr<ViewItem>> views;
    const auto show = [&views](auto& item, double y) {
      views.push_back(std::make_shared<testing::FakeViewItem>(QPointF(0, y)));
      item.visual = views.back();
    };
    show(*string_model->upper_circles[0]->point, 0);
    show(*string_model->lower_circles[0]->point, 200);
    show(*example.shackle, 60);
    show(*s, 30);
    const ViewHeights heights = string_model->take_view_heights();
    views.clear();
    for (auto* item : {&string_model->upper_circles[0]->point->visual,
                       &string_model->lower_circles[0]->point->visual}) {
      views.push_back(std::make_shared<UntouchableViewItem>());
      *item = views.back();
    }
    views.push_back(std::make_shared<UntouchableViewItem>());
    example.shackle->visual = views.back();
    s->visual = views.back();

    if (on_thread) {
      std::exception_ptr failure;
      std::thread worker([&] {
        try {
          string_model->update_private_scene(false, heights);
        } catch (...) {
          failure = std::current_exception();
        }
      });
      worker.join();
      if (failure) std::rethrow_exception(failure);
    } else {
      string_model->update_private_scene(false, heights);
    }
    Filled out;
    for (const auto& n : string_model->_rigging_nodes) {
      out.names.push_back(n->name());
      if (const auto frame = std::dynamic_pointer_cast<velm::Frame>(n)) {
        out.positions.push_back(frame->global_position());
        out.rotations.push_back(frame->global_rotation());
      }
    }
    return out;
  };
  const Filled here = fill(false);
  const Filled there = fill(true);
  EXPECT_EQ(there.names, (std::vector<std::string>{"Shackle1", "Shackle2", "GC1", "Grommet1",
                                                   "Sling1", "Sling2"}));
  EXPECT_EQ(there.names, here.names);
  EXPECT_EQ(there.positions, here.positions);
  EXPECT_EQ(there.rotations, here.rotations);
}

}  // namespace
}  // namespace velm_rigging
