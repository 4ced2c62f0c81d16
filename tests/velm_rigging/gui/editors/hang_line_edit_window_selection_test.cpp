// Tests for velm_rigging/gui/editors/hang_line_edit_window_selection.cpp: which item a press and
// release edits, the shackle and sling/grommet panels writing into the model, the handlers' errors,
// and the context menu that reverses a sling's routing at a connection.
#include "velm_rigging/gui/editors/hang_line_edit_window_selection.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGraphicsSceneMouseEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "tests/support/test_support.h"
#include "tests/velm_rigging/gui/editors/scripted_edit_window.h"

namespace velm_rigging_gui {
namespace {

using velm_rigging::Cable2D;
using velm_rigging::Connection2D;
using velm_rigging::ShackleOrientation;
using Edited = HangLineEditWindow::EditedItem;

// The type box's text is split at the first " : " and the part before it is the kind: "GP800 : a :
// b" gives "GP800", while "GP800 :x" has no space after the colon and so is kept whole. A text
// with no separator, empty included, is its own kind.
TEST(ShacklePanelTexts, TypeAndOrientationTextsGiveKindAndOrientation) {
  for (const auto& [text, kind] :
       std::vector<std::pair<std::string, std::string>>{{"GP800 : Green Pin 800t", "GP800"},
                                                        {"GP800 : a : b", "GP800"},
                                                        {"GP800", "GP800"},
                                                        {"GP800 :x", "GP800 :x"},
                                                        {"", ""}}) {
    EXPECT_EQ(shackle_kind_of_type_text(text), kind) << text;
  }
  // Only "bow up" in any letter case gives bowUp. Any other text falls back to bowDown, including
  // "bow up " with a trailing space and the empty text.
  for (const auto& [text, orientation] : std::vector<std::pair<std::string, ShackleOrientation>>{
           {"bow up", ShackleOrientation::bowUp},
           {"Bow Up", ShackleOrientation::bowUp},
           {"BOW UP", ShackleOrientation::bowUp},
           {"bow down", ShackleOrientation::bowDown},
           {"bow up ", ShackleOrientation::bowDown},
           {"", ShackleOrientation::bowDown}}) {
    EXPECT_EQ(orientation_of_text(text), orientation) << text;
  }
  // The texts written back are lower case, so each orientation reads back through
  // orientation_of_text to itself.
  EXPECT_STREQ(orientation_text(ShackleOrientation::bowUp), "bow up");
  EXPECT_STREQ(orientation_text(ShackleOrientation::bowDown), "bow down");
}

// Drives the 2D view's own handlers directly, with no real mouse, so each test sees one step at a
// time.
class SelectionTest : public ScriptedEditWindowTest {
 protected:
  // Both handlers take a null event here. The press alone selects nothing; the edit changes on the
  // release.
  void press(QGraphicsItem* item) { w->rv->left_clicked(item, nullptr); }
  void release() { w->rv->mouse_released(nullptr); }
  void click(QGraphicsItem* item) {
    press(item);
    release();
  }
  // isVisibleTo(w) asks whether the panel would show within the window, so the check holds whether
  // or not the window itself is on screen.
  bool panel_shown(QWidget* group) { return group->isVisibleTo(w.get()); }
  std::string info() { return w->ui.lbInfo->text().toStdString(); }

  // A right click on the item. Any menu it opens is read, and the action `trigger` (when given)
  // is chosen, else the menu is closed.
  struct MenuSeen {
    bool shown = false;
    std::vector<std::pair<std::string, bool>> actions;  // text, checked
  };
  // The single-shot timer is queued before the right click. If the click opens a menu, the menu's
  // own event loop runs the timer while the menu is up. If no menu opens, the processEvents below
  // runs it, finds no popup and leaves `seen.shown` false. Either way the lambda runs before
  // return, so capturing `seen` by reference is sound.
  MenuSeen right_click(QGraphicsItem* item, std::optional<int> trigger = std::nullopt) {
    MenuSeen seen;
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      seen.shown = true;
      for (QAction* a : menu->actions()) {
        // Every action this menu offers must be checkable; its checked state is the flag it shows.
        EXPECT_TRUE(a->isCheckable());
        seen.actions.emplace_back(a->text().toStdString(), a->isChecked());
      }
      // The chosen action is triggered before close, so its handler runs while the menu still
      // exists.
      if (trigger) menu->actions().at(*trigger)->trigger();
      menu->close();
    });
    // A press of the right button, built on the stack and handed to the handler as the event it
    // reads.
    QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMousePress);
    event.setButton(Qt::RightButton);
    w->rv->right_clicked(item, &event);
    QCoreApplication::processEvents();  // the timer, when no menu ran it
    return seen;
  }
};

// Each case names a visual item and the edit its release leads to. Lines, icons and points stand
// for their own cable or shackle. A circle's centre, a circle's label and a connection line stand
// for no item, so the grommet stays edited.
TEST_F(SelectionTest, AReleaseEditsTheCableOrShackleThePressedItemStandsFor) {
  ViewCircle* label = w->rv->vcircles.at(0);
  struct Case {
    const char* name;
    QGraphicsItem* pressed;
    Edited edited;  // the grommet is edited before
  };
  const std::vector<Case> cases{
      {"cable line", &item<ViewCable>(sling()->visual), sling()},
      {"shackle icon", &item<ViewShackle>(shackle()->visual), shackle()},
      {"cable point", &item(sling()->points.at(1)), sling()},
      {"shackle point", &item(shackle()->top), shackle()},
      {"circle centre", label->visual(), grommet()},
      {"circle label", label, grommet()},
      {"connection line", w->rv->vconnections.at(0), grommet()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the grommet, so a case that selects nothing can be told apart from one
    // that selects.
    w->set_editing(grommet());
    press(c.pressed);
    EXPECT_EQ(w->editing, Edited(grommet()));  // nothing happens on the press
    release();
    EXPECT_EQ(w->editing, c.edited);
    // Exactly one of the two panels shows: the rope-loop panel for a cable, the shackle panel
    // otherwise.
    const bool cable = std::holds_alternative<std::shared_ptr<Cable2D>>(c.edited);
    EXPECT_EQ(panel_shown(w->ui.gbRopeLoop), cable);
    EXPECT_EQ(panel_shown(w->ui.gbShackle), !cable);
  }
  // A click must show the rope-loop widget again even if something else hid it.
  w->ropeloop_widget->_widget->hide();  // as a window that had the shared panel gives it back
  click(&item<ViewCable>(sling()->visual));
  // The edited cable is drawn 8 wide and the others 2, so the width marks the edit.
  EXPECT_EQ(item<ViewCable>(grommet()->visual).linewidth, 2);
  EXPECT_EQ(item<ViewCable>(sling()->visual).linewidth, 8);
  EXPECT_TRUE(panel_shown(w->ropeloop_widget->_widget));
  w->stop_editing();
  EXPECT_EQ(w->editing, Edited());
  EXPECT_FALSE(panel_shown(w->ui.gbRopeLoop));
  EXPECT_FALSE(panel_shown(w->ui.gbShackle));
}

// Covers the second click on the cable already edited: it must not refill the panel from the
// model.
TEST_F(SelectionTest, TheEditedItemIsNotFilledAgainAndAReleaseNeverSelectsARemovedItem) {
  QLineEdit* length = w->ropeloop_widget->ui.leLength;
  const auto edited_sling = sling();
  click(&item<ViewCable>(sling()->visual));
  // The text is not yet committed (no editingFinished), so a refill would throw the typed value
  // away.
  length->setText("99");  // typed, not yet finished
  click(&item<ViewCable>(sling()->visual));
  EXPECT_EQ(length->text(), "99");

  // Pressed, then removed before the release.
  press(&item<ViewCable>(grommet()->visual));
  // The sync drops the grommet's view items between press and release. The release must find that
  // its pressed item is gone and select nothing.
  model().cables.erase(model().cables.begin());
  w->rv->sync_from_model();
  release();
  EXPECT_EQ(w->editing, Edited(edited_sling));
  EXPECT_EQ(w->_current_item, nullptr);

  // A deletion of the edited item (here the loose geometry that "Recalculate" removes) ends the
  // edit.
  model().cables.push_back(Cable2D::create(rig_->model));
  w->rv->sync_from_model();
  w->set_editing(model().cables.back());
  w->update_node_model();
  EXPECT_EQ(w->editing, Edited());
  EXPECT_FALSE(panel_shown(w->ui.gbRopeLoop));
}

TEST_F(SelectionTest, TheShacklePanelIsFilledWithoutWritingAndEveryChangeWritesAllFour) {
  shackle()->orientation = ShackleOrientation::bowDown;
  const velm::Value before = model().to_dict();
  w->set_editing(shackle());
  // make_shackle_name builds the "kind : description" text that the type box lists.
  EXPECT_EQ(w->ui.cbShackleType->currentText().toStdString(), w->make_shackle_name("GP55"));
  EXPECT_EQ(w->ui.cbShackleOrientation->currentText(), "bow down");
  EXPECT_EQ(w->ui.lePoslist_id->text().toStdString(), velm::str(shackle()->poslist_ID));
  // Filling the panel alone writes nothing to the model.
  EXPECT_EQ(model().to_dict(), before);
  EXPECT_FALSE(w->busy_solving);  // no handler ran

  // Type, orientation and id set without their signals; then only the remarks are edited.
  const auto blocked = [](QWidget* widget, const std::function<void()>& set) {
    widget->blockSignals(true);
    set();
    widget->blockSignals(false);
  };
  blocked(w->ui.cbShackleType, [&] {
    w->ui.cbShackleType->setCurrentText(QString::fromStdString(w->make_shackle_name("GP800")));
  });
  blocked(w->ui.cbShackleOrientation, [&] { w->ui.cbShackleOrientation->setCurrentIndex(0); });
  blocked(w->ui.lePoslist_id, [&] { w->ui.lePoslist_id->setText("S'7"); });
  w->ui.lePoslist_remarks->setText("spare");
  Q_EMIT w->ui.lePoslist_remarks->editingFinished();
  // That single handler wrote all four fields from the widgets, not just the remarks. Index 0 of
  // the orientation box is "bow up".
  EXPECT_EQ(shackle()->kind, velm::Value("GP800"));
  EXPECT_EQ(shackle()->orientation, ShackleOrientation::bowUp);
  EXPECT_EQ(shackle()->poslist_ID, velm::Value("S'7"));
  EXPECT_EQ(shackle()->poslist_remarks, velm::Value("spare"));
  EXPECT_TRUE(solves_started(1));
}

TEST_F(SelectionTest, TheTypeTextKeepsTheCataloguesDescriptionAsItStands) {
  const auto table = velm_rigging::Shackle::data();
  ASSERT_TRUE(table);
  // A copy of the catalogue with one extra row whose description has leading and trailing spaces;
  // the original table is put back right after the name is made.
  auto padded = std::make_shared<velm_rigging::ShackleCatalogue>(*table);
  padded->set_row("GPX", {"  Padded bow, WLL 1 t ", "1", "6", "1", "10", "10", "50", "30"});
  velm_rigging::Shackle::set_data(padded);
  const std::string name = w->make_shackle_name("GPX");
  velm_rigging::Shackle::set_data(table);
  // The description is joined after " : " exactly as stored, spaces kept. A kind missing from the
  // catalogue raises KeyError naming it in quotes.
  EXPECT_EQ(name, "GPX :   Padded bow, WLL 1 t ");
  EXPECT_VELM_ERROR(w->make_shackle_name("GP9999"), "KeyError", "'GP9999'");
}

TEST_F(SelectionTest, AShackleKindTheCatalogueLacksIsShownAsKeyErrorAndKeptOnLaterEdits) {
  shackle()->kind = "GP9999";
  shackle()->poslist_ID = "S1";
  const velm::Value before = model().to_dict();
  w->set_editing(shackle());
  // The missing kind is reported as a KeyError in the pink error colour. The type box is left with
  // no selection (index -1) while the id and orientation are still filled.
  EXPECT_EQ(info(), "KeyError: 'GP9999'");
  EXPECT_EQ(w->ui.lbInfo->styleSheet().toStdString(), "color: rgb(255, 0, 127)");
  EXPECT_EQ(w->ui.cbShackleType->currentIndex(), -1);
  EXPECT_EQ(w->ui.lePoslist_id->text(), "S1");
  EXPECT_EQ(w->ui.cbShackleOrientation->currentText(), "bow up");
  EXPECT_EQ(model().to_dict(), before);

  // Editing the remarks does not turn the kind into the empty type box's text.
  w->ui.lePoslist_remarks->setText("check kind");
  Q_EMIT w->ui.lePoslist_remarks->editingFinished();
  // Writing the panel back keeps the old kind rather than taking the empty type box's text.
  EXPECT_EQ(shackle()->kind, velm::Value("GP9999"));
  EXPECT_EQ(shackle()->poslist_remarks, velm::Value("check kind"));

  // A cable on that shackle has no diameter at that end: the panel is not left showing the
  // previous cable's values for it.
  shackle()->kind = "GP55";
  click(&item<ViewCable>(grommet()->visual));
  ASSERT_EQ(w->editing, Edited(grommet()));
  shackle()->kind = "GP9999";
  // The message line is cleared so the check below sees only what the click wrote; rfind at 0
  // tests for the prefix.
  w->show_info("");
  click(&item<ViewCable>(sling()->visual));
  EXPECT_EQ(info().rfind("ValueError: ", 0), 0u) << info();
  EXPECT_EQ(w->editing, Edited());
  EXPECT_FALSE(panel_shown(w->ui.gbRopeLoop));
}

TEST_F(SelectionTest, TheSlingPanelCopiesAllButTheLabelAndRestartsTheSolve) {
  w->set_editing(sling());
  sling()->item->label = "mine";
  QLineEdit* length = w->ropeloop_widget->ui.leLength;
  length->setText("12.5");
  Q_EMIT length->editingFinished();
  // The widget's values are read back after the edit; the committed length 12.5 is in the item,
  // and the label set beforehand survives.
  velm_rigging::RopeLoopUserProperties expected = w->ropeloop_widget->get_gui_data();
  EXPECT_EQ(sling()->item->length, velm::Num(12.5));
  EXPECT_EQ(*sling()->item, expected);
  EXPECT_EQ(sling()->item->label, "mine");
  EXPECT_TRUE(solves_started(1));

  // An entry in error: nothing written, no solve.
  w->stop_background_solve();
  const velm::Value before = model().to_dict();
  length->setText("twelve");
  Q_EMIT length->editingFinished();
  // has_errors is what keeps the handler from writing "twelve" into the model.
  ASSERT_TRUE(w->ropeloop_widget->has_errors());
  EXPECT_EQ(model().to_dict(), before);
  EXPECT_FALSE(w->busy_solving);
}

// Each case fires a panel's signal while the edit does not match that panel. The model must stay
// as it is and no solve start. The message differs by case, and a sling panel change while a
// shackle is edited shows none.
TEST_F(SelectionTest, APanelChangeForAnItemNotEditedChangesNothing) {
  const velm::Value before = model().to_dict();
  struct Case {
    const char* name;
    Edited edited;
    std::function<void()> signal;
    std::string shown;  // "": no message
  };
  const auto sling_panel = [&] { w->ropeloop_widget->changed_event(); };
  const auto shackle_panel = [&] { Q_EMIT w->ui.lePoslist_id->editingFinished(); };
  const std::vector<Case> cases{
      {"sling panel, nothing edited", Edited(), sling_panel, "ValueError: Not editing!"},
      {"sling panel, a shackle edited", shackle(), sling_panel, ""},
      {"shackle group, nothing edited", Edited(), shackle_panel,
       "Exception: User should not be able to edit"},
      {"shackle group, a sling edited", sling(), shackle_panel, "AssertionError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // stop_editing first, so set_editing starts from a clean state even when the case's edit is
    // the empty one.
    w->stop_editing();
    w->set_editing(c.edited);
    w->show_info("");
    c.signal();
    EXPECT_EQ(info(), c.shown);
    EXPECT_EQ(model().to_dict(), before);
    EXPECT_FALSE(w->busy_solving);
  }
}

TEST_F(SelectionTest, ARightClickOnAConnectionPointOffersToReverseEachSlingThere) {
  // A second sling on C2: its centre carries two slings.
  const auto extra = Cable2D::create(rig_->model);
  model().cables.push_back(extra);
  model().connect(extra->points.front(), shackle()->bottom);
  model().connect(extra->points.back(), model().lower_circles.at(0)->point);
  w->rv->sync_from_model();
  const auto at_c2 = model().connections_with_point(model().lower_circles.at(0)->point);
  ASSERT_EQ(at_c2.size(), 2u);
  at_c2[0]->do_reverse_optimum = true;
  ViewPoint* centre = w->rv->vcircles.at(1)->visual();

  // One "reversed" action per connection at the point, checked as that connection's
  // do_reverse_optimum stands.
  const std::vector<std::pair<std::string, bool>> offered{{"reversed", true}, {"reversed", false}};
  extra->routing = std::vector<bool>{true, true};
  // Triggering the second action turns its flag on; the model is then rebuilt and a solve starts.
  MenuSeen seen = right_click(centre, 1);
  EXPECT_TRUE(seen.shown);
  EXPECT_EQ(seen.actions, offered);
  EXPECT_TRUE(at_c2[0]->do_reverse_optimum);
  EXPECT_TRUE(at_c2[1]->do_reverse_optimum);
  EXPECT_TRUE(solves_started(1));  // rebuilt and solved

  // The first action toggles its flag off again, so the action flips the flag rather than setting
  // it.
  seen = right_click(centre, 0);
  EXPECT_EQ(seen.actions,
            (std::vector<std::pair<std::string, bool>>{{"reversed", true}, {"reversed", true}}));
  EXPECT_FALSE(at_c2[0]->do_reverse_optimum);
  EXPECT_TRUE(at_c2[1]->do_reverse_optimum);
  EXPECT_TRUE(solves_started(2));

  // Closed without a choice: nothing changes.
  seen = right_click(centre);
  EXPECT_TRUE(seen.shown);
  EXPECT_EQ(solver_calls, 2);
}

// Real mouse events go through the viewport, so the scene's own mouse grab is exercised.
TEST_F(SelectionTest, AfterTheContextMenuTheNextPressGoesWhereTheUserPresses) {
  w->show();
  QCoreApplication::processEvents();
  QWidget* viewport = w->view->viewport();
  ViewPoint& end = item(grommet()->points.front());  // on C1, with its "reversed" action
  const QPoint on_end = w->view->mapFromScene(end.mapToScene(end.boundingRect().center()));
  // The point must be the topmost item at that pixel, or the right press would reach another item.
  ASSERT_NE(qgraphicsitem_cast<ViewPoint*>(w->view->itemAt(on_end)), nullptr);
  QPoint empty;
  // Scans every fifth pixel, starting at 2, for a spot with no item. Starting at 2 also keeps a
  // found spot from being (0, 0), which QPoint counts as null.
  for (int y = 2; y < viewport->height() && empty.isNull(); y += 5)
    for (int x = 2; x < viewport->width() && empty.isNull(); x += 5)
      if (w->view->items(QPoint(x, y)).isEmpty()) empty = QPoint(x, y);
  ASSERT_FALSE(empty.isNull());

  // "reversed" chosen from the menu of a right press there; the menu takes the release.
  const auto reverse_at_end = [&] {
    bool chosen = false;
    QTimer::singleShot(0, [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        menu->actions().at(0)->trigger();
        menu->close();
        chosen = true;
      }
    });
    QTest::mousePress(viewport, Qt::RightButton, {}, on_end);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(w->rv->scene->mouseGrabberItem(), nullptr);
  };
  w->set_editing(sling());
  const auto connections = model().connections.size();

  // A click on empty space selects nothing.
  reverse_at_end();
  // If the point still held the grab, this click would go to it; instead the edit stays on the
  // sling.
  QTest::mouseClick(viewport, Qt::LeftButton, {}, empty);
  EXPECT_EQ(w->editing, Edited(sling()));
  // A drag there pulls nothing off its connection.
  reverse_at_end();
  // A drag from empty space must not move the end point off its connection: the connection count
  // stays the same.
  QTest::mousePress(viewport, Qt::LeftButton, {}, empty);
  QTest::mouseMove(viewport, empty + QPoint(40, 40));
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, empty + QPoint(40, 40));
  EXPECT_EQ(model().connections.size(), connections);
  EXPECT_EQ(w->editing, Edited(sling()));
}

// Choosing "reversed" rebuilds the model, which removes this loose sling and the very point whose
// press handler is still running.
TEST_F(SelectionTest, ReversingAtALooseSlingRemovesItWhileItsPointsPressHandlerRuns) {
  // A sling hung from C2 only: the rebuild after the choice removes it, and the point pressed.
  const auto loose = Cable2D::create(rig_->model);
  model().cables.push_back(loose);
  model().connect(loose->points.front(), model().lower_circles.at(0)->point);
  w->rv->sync_from_model();
  w->set_editing(loose);
  ViewPoint* pressed = &item(loose->points.front());

  QTimer::singleShot(0, [] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      menu->actions().at(0)->trigger();
      menu->close();
    }
  });
  QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMousePress);
  event.setButton(Qt::RightButton);
  event.setButtons(Qt::RightButton);
  // sendEvent runs the point's own handler, with the buttons set as a real press would set them,
  // so the menu opens from inside that handler.
  w->rv->scene->sendEvent(pressed, &event);  // the item's own press handler

  EXPECT_EQ(model().cables.size(), 2u);
  // After the handler returns, the pressed point is gone from the view and the edit has ended.
  EXPECT_FALSE(w->rv->contains(pressed));
  EXPECT_EQ(w->editing, Edited());
  EXPECT_FALSE(panel_shown(w->ui.gbRopeLoop));
}

TEST_F(SelectionTest, ReversingClearsTheSlingsRoutingAndNeedsACable) {
  const auto c = model().connections_with_point(model().lower_circles.at(0)->point).at(0);
  sling()->routing = std::vector<bool>{true, true};
  w->set_editing(grommet());
  // Reversing sets the connection's flag, clears the sling's routing and starts a solve.
  w->do_reverse_optimum(c);
  EXPECT_TRUE(c->do_reverse_optimum);
  EXPECT_FALSE(sling()->routing);
  EXPECT_TRUE(solves_started(1));

  // This connection joins a shackle point to a circle point, with no cable point in it; reversing
  // it raises ValueError and leaves its flag unset.
  const auto no_cable =
      std::make_shared<Connection2D>(shackle()->top, model().upper_circles.at(0)->point);
  EXPECT_VELM_ERROR(w->do_reverse_optimum(no_cable), "ValueError", "No cable in connection");
  EXPECT_FALSE(no_cable->do_reverse_optimum);
}

TEST_F(SelectionTest, ARightClickOnALineOrShackleWritesTheItemAndShowsNoMenu) {
  // A right click on a line, a shackle icon or a cable's middle point opens no menu; it only
  // writes "Right-clicked" and the item's text to the console.
  for (QGraphicsItem* item : std::vector<QGraphicsItem*>{&item<ViewCable>(sling()->visual),
                                                         &item<ViewShackle>(shackle()->visual),
                                                         &item(sling()->points.at(1))}) {
    capture.clear();
    const MenuSeen seen = right_click(item);
    EXPECT_FALSE(seen.shown);
    EXPECT_EQ(capture.console_lines(),
              std::vector<std::string>{"Right-clicked " + text_form(item).toStdString()});
  }
  EXPECT_FALSE(w->busy_solving);
}

}  // namespace
}  // namespace velm_rigging_gui
