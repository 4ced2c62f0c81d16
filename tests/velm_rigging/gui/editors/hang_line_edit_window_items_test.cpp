// Tests for velm_rigging/gui/editors/hang_line_edit_window_items.cpp: adding, duplicating and
// deleting items in the edit window, and where a new item first stands in the 2D view.
#include "velm_rigging/gui/editors/hang_line_edit_window_items.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/velm_rigging/gui/editors/scripted_edit_window.h"

namespace velm_rigging_gui {
namespace {

using velm_rigging::Cable2D;
using velm_rigging::Shackle2D;

// What stopping a running worker writes.
const std::vector<std::string> kStopLines{"Setting terminate flag for running solver",
                                          "Wait to join thread"};

TEST(EditWindowPlacement, NewItemsStandLeftOfTheItemsAtNineTenthsOfTheirTopOrBottom) {
  struct Case {
    const char* name;
    QRectF items;
    QPointF top, bottom;
  };
  for (const Case& c : {
           Case{"box left -200, top -150, width 400, bottom 250",
                QRectF(-200, -150, 400, 400),
                {-240, -135},
                {-240, 225}},
           Case{"box below the axis", QRectF(10, 20, 50, 30), {5, 18}, {5, 45}},
           Case{"empty view", QRectF(), {0, 0}, {0, 0}},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(new_item_top_position(c.items), c.top);
    EXPECT_EQ(new_item_bottom_position(c.items), c.bottom);
  }
}

class ItemsTest : public ScriptedEditWindowTest {
 protected:
  size_t item_count() { return model().shackles.size() + model().cables.size(); }
  // A third cable, loose, shown in the view.
  void add_third_cable() {
    model().cables.push_back(Cable2D::create(rig_->model));
    w->rv->sync_from_model();
  }
};

TEST_F(ItemsTest, AddPlacesTheNewItemLeftOfTheViewAndNumbersItsColour) {
  add_third_cable();
  QRectF before = w->rv->scene->itemsBoundingRect();
  w->add_sling();
  ASSERT_EQ(model().cables.size(), 4u);
  const auto added = model().cables.back();
  EXPECT_EQ(added->i_color, 4);
  EXPECT_EQ(added->points.front()->_suggested_position, new_item_top_position(before));
  EXPECT_EQ(added->points.back()->_suggested_position, new_item_bottom_position(before));
  EXPECT_EQ(added->points[1]->_suggested_position, QPointF(0, 0));  // the model's own
  EXPECT_EQ(w->rv->vcables.size(), 4u);

  before = w->rv->scene->itemsBoundingRect();
  w->add_shackle();
  ASSERT_EQ(model().shackles.size(), 2u);
  EXPECT_EQ(model().shackles.back()->_suggested_position, new_item_top_position(before));
  EXPECT_EQ(model().shackles.back()->kind, velm::Value("GP800"));
  EXPECT_EQ(w->rv->vshackles.size(), 2u);

  // The new items are loose: nothing is solved, nothing edited.
  EXPECT_TRUE(model().has_loose_geometry());
  EXPECT_EQ(solver_calls, 0);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(w->editing));
}

// OK would drop a loose item without a word (the rebuild after it removes loose geometry): while
// an added or duplicated item is loose, OK waits and the message line says why. Connecting it
// solves the model, which gives OK back.
TEST_F(ItemsTest, OkWaitsWhileAnAddedOrDuplicatedItemIsLoose) {
  const std::vector<std::pair<const char*, std::function<void()>>> commands{
      {"add shackle", [&] { w->add_shackle(); }},
      {"add sling", [&] { w->add_sling(); }},
      {"duplicate", [&] {
         w->set_editing(shackle());
         w->one_more();
       }}};
  for (const auto& [name, command] : commands) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(w->ui.pbOK->isEnabled());
    command();
    EXPECT_FALSE(w->ui.pbOK->isEnabled());
    EXPECT_EQ(w->ui.lbInfo->text(), "Model has loose geometry");
    EXPECT_EQ(w->ui.lbInfo->styleSheet(), "color: rgb(255, 0, 127)");
    // Delete loose geometry, then the solve of what is left gives OK back.
    release = true;
    w->delete_pink_items();
    ASSERT_TRUE(solve_handled());
    EXPECT_TRUE(w->ui.pbOK->isEnabled());
    release = false;
  }
}

TEST_F(ItemsTest, DuplicateCopiesTheEditedItemLooseAndKeepsEditingTheOriginal) {
  shackle()->orientation = velm_rigging::ShackleOrientation::bowDown;
  shackle()->poslist_ID = "S7";
  shackle()->poslist_remarks = "it's \"new\"";
  w->set_editing(shackle());
  w->one_more();
  ASSERT_EQ(model().shackles.size(), 2u);
  const auto copy = model().shackles.back();
  EXPECT_EQ(copy->kind, velm::Value("GP55"));
  EXPECT_EQ(copy->orientation, velm_rigging::ShackleOrientation::bowDown);
  EXPECT_EQ(copy->poslist_ID, velm::Value("S7"));
  EXPECT_EQ(copy->poslist_remarks, velm::Value("it's \"new\""));
  EXPECT_FALSE(model().is_connected(copy->top) || model().is_connected(copy->bottom));
  EXPECT_EQ(std::get<std::shared_ptr<Shackle2D>>(w->editing), shackle());
  EXPECT_TRUE(w->ui.gbShackle->isVisibleTo(w.get()));
  EXPECT_EQ(w->rv->vshackles.size(), 2u);

  // With three cables the copy of one is counted before it is placed.
  add_third_cable();
  const auto original = sling();
  original->item->label = "kept for the original";
  w->set_editing(original);
  w->one_more();
  ASSERT_EQ(model().cables.size(), 4u);
  const auto cable_copy = model().cables.back();
  EXPECT_EQ(cable_copy->i_color, 5);
  for (const std::string& field : original->item->field_names()) {
    if (field == "label") continue;
    EXPECT_EQ(cable_copy->item->get_field(field), original->item->get_field(field)) << field;
  }
  EXPECT_NE(cable_copy->item->label, original->item->label);
  for (const auto& p : cable_copy->points) EXPECT_FALSE(model().is_connected(p));
  EXPECT_EQ(cable_copy->points[1]->_suggested_position, QPointF(0, 0));
  EXPECT_EQ(std::get<std::shared_ptr<Cable2D>>(w->editing), original);
  EXPECT_EQ(solver_calls, 0);
}

// Each command that adds an item stops a running solve first: the worker, told to stop, still
// finds the model as it was; no new solve starts.
TEST_F(ItemsTest, AddAndDuplicateStopARunningSolveBeforeTheModelChanges) {
  std::atomic<size_t> items_at_stop{0};
  w->ok();
  HangLineEditWindow::solve_func_override() = [&](velm::Scene&, const auto&, const auto& stop) {
    solver_calls++;
    while (!stop()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    items_at_stop = item_count();
    return false;
  };
  w = std::make_unique<HangLineEditWindow>(nullptr, rig_);
  w->set_editing(shackle());
  const std::vector<std::pair<const char*, std::function<void()>>> commands{
      {"add shackle", [&] { w->add_shackle(); }},
      {"add sling", [&] { w->add_sling(); }},
      {"duplicate", [&] { w->one_more(); }}};
  int started = 0;
  for (const auto& [name, command] : commands) {
    SCOPED_TRACE(name);
    w->start_background_solve();
    ASSERT_TRUE(solves_started(++started));
    const size_t before = item_count();
    capture.clear();
    command();
    EXPECT_EQ(capture.console_lines(), kStopLines);
    EXPECT_EQ(items_at_stop, before);
    EXPECT_EQ(item_count(), before + 1);
    EXPECT_FALSE(w->busy_solving);
    QCoreApplication::processEvents();
    EXPECT_EQ(solver_calls, started);
  }
}

TEST_F(ItemsTest, DuplicateAndDeleteWithNothingEditedChangeNothing) {
  w->start_background_solve();
  ASSERT_TRUE(solves_started(1));
  const velm::Value before = model().to_dict();
  const auto shown = w->rv->scene->items().size();
  const bool ok_enabled = w->ui.pbOK->isEnabled();
  capture.clear();
  w->one_more();
  w->delete_selected_item();
  w->rv->onDeleteKeyPressed();  // the Delete key in the view
  EXPECT_EQ(model().to_dict(), before);
  EXPECT_EQ(w->rv->scene->items().size(), shown);
  EXPECT_EQ(w->ui.pbOK->isEnabled(), ok_enabled);
  EXPECT_TRUE(w->busy_solving);  // still running
  EXPECT_TRUE(capture.console_lines().empty());
}

TEST_F(ItemsTest, DeletingTheShackleBetweenGrommetAndSlingLeavesThemLooseAndUnsolved) {
  w->set_editing(shackle());
  w->delete_selected_item();
  EXPECT_TRUE(model().shackles.empty());
  EXPECT_EQ(model().cables.size(), 2u);
  EXPECT_EQ(model().connections.size(), 2u);  // each cable keeps its circle
  EXPECT_TRUE(std::holds_alternative<std::monostate>(w->editing));
  EXPECT_FALSE(w->ui.gbShackle->isVisibleTo(w.get()));
  EXPECT_TRUE(w->rv->vshackles.empty());
  EXPECT_EQ(w->ui.lbInfo->text(), "Model has loose geometry");
  EXPECT_FALSE(w->ui.pbOK->isEnabled());
  EXPECT_EQ(solver_calls, 0);
  EXPECT_FALSE(w->busy_solving);
}

// A second shackle hangs from C1 and holds a cable that nothing else holds, the edited one. The
// pass reaches the shackle while it is held at both ends, so only the cable goes, and with it the
// edit; the second press takes the shackle and solves what is left.
TEST_F(ItemsTest, DeleteAllLooseTakesWhatIsLooseWhenThePassReachesIt) {
  const auto hanger = Shackle2D::create(rig_->model);
  const auto dangling = Cable2D::create(rig_->model);
  model().shackles.push_back(hanger);
  model().cables.push_back(dangling);
  model().connect(hanger->top, model().upper_circles[0]->point);
  model().connect(hanger->bottom, dangling->points.front());
  w->rv->sync_from_model();
  w->set_editing(dangling);
  ASSERT_TRUE(w->ui.gbRopeLoop->isVisibleTo(w.get()));

  w->delete_pink_items();
  EXPECT_EQ(model().cables, (std::vector{grommet(), sling()}));
  EXPECT_EQ(model().shackles.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(w->editing));
  EXPECT_FALSE(w->ui.gbShackle->isVisibleTo(w.get()));
  EXPECT_FALSE(w->ui.gbRopeLoop->isVisibleTo(w.get()));
  EXPECT_EQ(w->rv->vcables.size(), 2u);
  EXPECT_EQ(w->ui.lbInfo->text(), "Model has loose geometry");
  EXPECT_EQ(solver_calls, 0);

  w->delete_pink_items();
  EXPECT_EQ(model().shackles, std::vector{shackle()});
  EXPECT_FALSE(model().has_loose_geometry());
  EXPECT_EQ(w->rv->vshackles.size(), 1u);
  EXPECT_TRUE(solves_started(1));  // nothing loose is left: solved again

  // Nothing loose: the model stays as it is and is solved again.
  const velm::Value before = model().to_dict();
  w->delete_pink_items();
  EXPECT_EQ(model().to_dict(), before);
  EXPECT_TRUE(solves_started(2));
}

}  // namespace
}  // namespace velm_rigging_gui
