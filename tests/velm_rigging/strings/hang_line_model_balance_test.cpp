// Tests for velm_rigging/strings/hang_line_model_balance.cpp: a rebuilt private scene starts its
// solve where the kept balance had the same items, and only those; without a balance from there it
// solves again from the rebuild; and on the demo lift the balances, tensions and linearised values
// are those of solves from the rebuilt scene.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/example_rigging_string.h"
#include "tests/velm_rigging/strings/hang_line_model_fixture.h"
#include "velm/scene/contact.h"
#include "velm_rigging/hang_line_demo.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"

namespace velm_rigging {
namespace {

using velm::Vector3;

// Where a scripted solve found the private scene's free degrees of freedom.
struct Seen {
  Vector3 shackle_position, shackle_rotation;
  double lower_z = 0.0;
  double rotation_on_parent = 0.0;  // of the first geometric contact, when there is one
};

Seen seen(const Model2D& m) {
  Seen s;
  const auto shackle = m.shackles.front()->node.lock();
  s.shackle_position = shackle->position();
  s.shackle_rotation = shackle->rotation();
  s.lower_z = m.lower_frame->z();
  for (const auto& n : m._rigging_nodes)
    if (const auto c = std::dynamic_pointer_cast<velm::GeometricContact>(n))
      s.rotation_on_parent = c->rotation_on_parent();
  return s;
}

// Where the next solve of the private scene starts, by a solve that takes its start as a balance.
Seen next_start(Model2D& m) {
  std::vector<Seen> calls;
  EXPECT_TRUE(m.solve_private_scene_from_kept_balance(
      [&] {
        calls.push_back(seen(m));
        return true;
      },
      {}, false));
  EXPECT_EQ(calls.size(), 1u);
  return calls.at(0);
}

class KeptBalanceTest : public testing::ModelTest {
 protected:
  // The example string, or with `contact` its shackle's top on the upper circle itself (a
  // geometric contact, free to turn on the circle) in place of the grommet.
  std::shared_ptr<Model2D> string_model(bool contact) {
    example = velm::testing::example_rigging_string(*scene);
    Model2D& m = *example.model;
    if (contact) {
      m.disconnect(example.grommet->points.front());
      m.delete_item(example.grommet);
      m.connect(m.upper_circles[0]->point, example.shackle->top);
    }
    m.update_private_scene();
    return example.model;
  }

  // Solves with a script that leaves the scene at a made-up balance and keeps it.
  static void keep_made_up_balance(Model2D& m) {
    ASSERT_TRUE(m.solve_private_scene_from_kept_balance(
        [&] {
          const auto shackle = m.shackles.front()->node.lock();
          if (!shackle->is_fully_fixed()) {
            shackle->core_set_position({0.25, -0.5, -14.0});
            shackle->core_set_rotation({1.0, 2.0, 3.0});
          }
          for (const auto& n : m._rigging_nodes)
            if (const auto c = std::dynamic_pointer_cast<velm::GeometricContact>(n))
              c->core_set_angles(15.0, c->swivel(), c->child_rotation());
          m.lower_frame->core_set_position({0.0, 0.0, -28.5});
          return true;
        },
        {}, true));
  }

  velm::testing::ExampleRiggingString example;
};

TEST_F(KeptBalanceTest, ARebuiltSceneStartsWhereTheKeptBalanceHadTheSameItems) {
  struct Case {
    const char* name;
    bool contact;
    std::function<void(Model2D&)> edit;  // between the two solves
    bool shackle_kept, lower_frame_kept, contact_kept;
  };
  const auto flip = [](Model2D& m) {
    m.shackles.front()->orientation = ShackleOrientation::bowDown;
  };
  const auto other_lower_circle = [](Model2D& m) { m._lower_circle_nodes[0]->set_radius(0.3); };
  const auto new_shackle = [](Model2D& m) {
    const auto fresh = m.duplicate_item(m.shackles.front());
    m.delete_item(m.shackles.front());
    // The copy takes the place of the original in the string.
    const auto& c = *std::get<std::shared_ptr<Shackle2D>>(fresh);
    m.connect(m.cables[0]->points.back(), c.top);
    m.connect(m.cables[1]->points.front(), c.bottom);
  };
  const auto reversed_contact = [](Model2D& m) {
    m.disconnect(m.upper_circles[0]->point);
    m.connect(m.shackles.front()->top, m.upper_circles[0]->point);
  };
  // As Cancel puts the model back: every item new.
  const auto loaded_anew = [](Model2D& m) { m.from_dict(m.to_dict()); };
  const std::vector<Case> cases{
      {"the same string", false, nullptr, true, true, false},
      {"the string loaded anew", false, loaded_anew, false, false, false},
      {"a flipped shackle", false, flip, false, true, false},
      {"a host circle of another radius", false, other_lower_circle, false, false, false},
      {"a new shackle in the old one's place", false, new_shackle, false, true, false},
      {"a contact", true, nullptr, false, true, true},
      {"a contact made anew", true, reversed_contact, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene = std::make_shared<velm::Scene>();
    Shackle::_read_shackle_data(scene.get());
    const auto m = string_model(c.contact);
    keep_made_up_balance(*m);
    if (c.edit) c.edit(*m);
    m->update_private_scene();
    const Seen rebuilt = seen(*m);
    const Seen start = next_start(*m);
    if (c.shackle_kept) {
      EXPECT_EQ(start.shackle_position, Vector3(0.25, -0.5, -14.0));
      EXPECT_EQ(start.shackle_rotation, Vector3(1.0, 2.0, 3.0));
    } else {
      EXPECT_EQ(start.shackle_position, rebuilt.shackle_position);
      EXPECT_EQ(start.shackle_rotation, rebuilt.shackle_rotation);
    }
    EXPECT_EQ(start.lower_z, c.lower_frame_kept ? -28.5 : rebuilt.lower_z);
    EXPECT_EQ(start.rotation_on_parent, c.contact_kept ? 15.0 : rebuilt.rotation_on_parent);
  }
}

TEST_F(KeptBalanceTest, WithoutABalanceFromThereTheSolveStartsAgainFromTheRebuild) {
  struct Case {
    const char* name;
    bool stopped;
    std::vector<bool> results;  // of the calls made
    bool solved;
  };
  const std::vector<Case> cases{
      {"solved from the rebuild", false, {false, true}, true},
      {"no balance either way", false, {false, false}, false},
      {"stopped", true, {false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene = std::make_shared<velm::Scene>();
    Shackle::_read_shackle_data(scene.get());
    const auto m = string_model(false);
    keep_made_up_balance(*m);
    m->update_private_scene();
    const Seen rebuilt = seen(*m);
    std::vector<Seen> calls;
    EXPECT_EQ(m->solve_private_scene_from_kept_balance(
                  [&] {
                    calls.push_back(seen(*m));
                    return c.results.at(calls.size() - 1);
                  },
                  [&] { return c.stopped; }, true),
              c.solved);
    ASSERT_EQ(calls.size(), c.results.size());
    EXPECT_EQ(calls[0].lower_z, -28.5);
    if (calls.size() > 1) {
      EXPECT_EQ(calls[1].lower_z, rebuilt.lower_z);
      EXPECT_EQ(calls[1].shackle_position, rebuilt.shackle_position);
    }
    // Only a balance found replaces the kept one.
    m->update_private_scene();
    EXPECT_EQ(next_start(*m).lower_z, c.solved ? rebuilt.lower_z : -28.5);
  }
}

// The free degrees of freedom of the private scene and the largest tension of each rope loop.
std::vector<double> balance(const Model2D& m) {
  std::vector<double> out;
  const auto state = m.private_scene->state();
  for (const auto& f : state->frames) {
    out.insert(out.end(), f.position.data(), f.position.data() + 3);
    out.insert(out.end(), f.rotation.data(), f.rotation.data() + 3);
  }
  for (const auto& n : m._rigging_nodes)
    if (const auto rope = std::dynamic_pointer_cast<RopeLoop>(n)) out.push_back(rope->tension());
  return out;
}

void expect_near(const std::vector<double>& actual, const std::vector<double>& expected,
                 double tolerance) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i)
    EXPECT_NEAR(actual[i], expected[i], tolerance * std::max(1.0, std::abs(expected[i])))
        << "entry " << i;
}

class KeptBalanceDemoTest : public velm::testing::PackageTest {};

// The window's background solve of the demo after each edit, from the balance the solve before
// kept, against a solve of the same rebuilt scene with nothing kept; then the linearisation, whose
// run starts from its rebuild whatever was kept: its values are those of a run with nothing kept,
// to the bit.
TEST_F(KeptBalanceDemoTest, BalancesTensionsAndLinearisedValuesAreThoseOfSolvesFromTheRebuild) {
  const RiggingStringDemo demo = build_rigging_string_demo();
  Model2D& m = *demo.rig->model;
  const auto window_solve = [&m] {
    m.update_private_scene();
    EXPECT_TRUE(m.solve_private_scene_from_kept_balance(
        [&m] { return m.private_scene->solve_statics(); }, {}, true));
    return balance(m);
  };
  // Nothing is kept yet: a solve from the rebuild.
  std::vector<double> from_rebuild = window_solve();

  struct Edit {
    const char* name;
    std::function<void()> edit;
  };
  const std::vector<Edit> edits{
      {"the same string", nullptr},
      {"a grommet 0.5 m longer",
       [&m] { m.cables[3]->item->length = m.cables[3]->item->length.value() + 0.5; }},
      {"a shackle flipped", [&m] { m.shackles[2]->orientation = ShackleOrientation::bowDown; }},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    if (e.edit) e.edit();
    const std::vector<double> from_kept = window_solve();
    if (e.edit) {
      m._kept_balance.reset();
      from_rebuild = window_solve();
    }
    // Both solves stop within the solver's tolerance on forces. The grommets' passes out and back
    // lie one rope diameter apart, so the turn of a shackle between them is soft, and a balance
    // reached from elsewhere may stand that much further round.
    expect_near(from_kept, from_rebuild, 1e-6);
  }

  ASSERT_EQ(m.derive_linearized_properties(), std::optional<bool>(true));
  const std::vector<double> from_kept = balance(m);
  const double L0 = m._linear_L0->value(), k = m._linear_k->value();
  const double weight = m._linear_weight->value();
  m._kept_balance.reset();
  ASSERT_EQ(m.derive_linearized_properties(), std::optional<bool>(true));
  EXPECT_EQ(from_kept, balance(m));
  EXPECT_EQ(L0, m._linear_L0->value());
  EXPECT_EQ(k, m._linear_k->value());
  EXPECT_EQ(weight, m._linear_weight->value());
  take_warnings();
}

}  // namespace
}  // namespace velm_rigging
