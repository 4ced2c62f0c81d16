// Tests for what the studio's main window shows while New and Open replace the model
// (apps/velm-studio/studio.cpp): the busy cursor until the new model is painted, and a title that
// never marks the model changed on the way.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "apps/velm-studio/studio.h"

namespace velm::studio {
namespace {

namespace fs = std::filesystem;

const fs::path kDemoLiftFile = fs::path(VELM_SOURCE_DIR) / "examples/demo_lift.velm";
const fs::path kSlingLiftFile = fs::path(VELM_SOURCE_DIR) / "examples/sling_lift.velm";

// Calls `seen` with every event of one kind that reaches the watched widgets.
class EventWatch : public QObject {
 public:
  EventWatch(QEvent::Type type, std::vector<QWidget*> widgets, std::function<void(QWidget*)> seen)
      : type_(type), widgets_(std::move(widgets)), seen_(std::move(seen)) {
    for (QWidget* w : widgets_) w->installEventFilter(this);
  }
  ~EventWatch() override {
    for (QWidget* w : widgets_) w->removeEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == type_) seen_(static_cast<QWidget*>(watched));
    return false;
  }

 private:
  QEvent::Type type_;
  std::vector<QWidget*> widgets_;
  std::function<void(QWidget*)> seen_;
};

bool busy_cursor_shows() {
  const QCursor* cursor = QApplication::overrideCursor();
  return cursor && cursor->shape() == Qt::WaitCursor;
}

class StudioOpenTest : public ::testing::Test {
 protected:
  StudioOpenTest() {
    studio.gui().resize(1280, 720);
    studio.gui().show();
    QApplication::processEvents();
  }

  // Opens the file while it watches the paints of the tree and the 3D view, then runs `then` (what
  // comes after the open) while it still watches: both must have been painted, and each paint
  // under the busy cursor, which the open took away. Returns how many paints `then` saw.
  size_t expect_painted_while_busy(const fs::path& file, const std::function<void()>& then) {
    QWidget* tree = studio.gui().tree()->viewport();
    QWidget* view = studio.gui().view().view_widget();
    std::vector<std::pair<QWidget*, bool>> paints;  // the widget, and whether the cursor was busy
    const EventWatch watch(QEvent::Paint, {tree, view},
                           [&](QWidget* w) { paints.emplace_back(w, busy_cursor_shows()); });
    EXPECT_TRUE(studio.open_file(file.string()));
    EXPECT_FALSE(busy_cursor_shows());
    const size_t painted = paints.size();
    then();
    for (QWidget* w : {tree, view})
      EXPECT_TRUE(
          std::any_of(paints.begin(), paints.end(), [&](const auto& p) { return p.first == w; }))
          << w->objectName().toStdString() << " was not painted";
    for (const auto& [w, busy] : paints)
      EXPECT_TRUE(busy) << w->objectName().toStdString() << " was painted after the busy cursor";
    return paints.size() - painted;
  }

  Studio studio;
};

// The window is ready when the tree and the 3D view show the new model: the busy cursor shows
// until both are painted, and nothing of theirs is left to paint once the open returns.
TEST_F(StudioOpenTest, TheBusyCursorShowsUntilTheTreeAndTheViewArePainted) {
  for (const fs::path& file : {kDemoLiftFile, kSlingLiftFile}) {
    SCOPED_TRACE(file.filename().string());
    EXPECT_EQ(expect_painted_while_busy(file, [] { QApplication::processEvents(); }), 0u)
        << "painted again after the open";
  }
}

// On a loaded machine the paint comes late: the window system, or the paint's own timer, asks for
// it only after the events that were waiting have run. The busy cursor stays until it has come.
TEST_F(StudioOpenTest, TheBusyCursorWaitsForAPaintThatComesLate) {
  // Holds back the window's paint requests of each open, and asks again 300 ms after the first.
  struct LatePaint : QObject {
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() != QEvent::UpdateRequest || released) return false;
      if (!held) {
        held = true;
        QTimer::singleShot(300, this, [this, watched] {
          released = true;
          QCoreApplication::postEvent(watched, new QEvent(QEvent::UpdateRequest));
        });
      }
      return true;
    }
    bool held = false;
    bool released = false;
  } late;
  studio.gui().installEventFilter(&late);
  for (const fs::path& file : {kSlingLiftFile, kDemoLiftFile}) {
    SCOPED_TRACE(file.filename().string());
    late.held = late.released = false;
    // Whatever was still to come, came in the wait.
    expect_painted_while_busy(file, [] { QTest::qWait(400); });
    EXPECT_TRUE(late.held);
  }
  studio.gui().removeEventFilter(&late);
}

// The model that New or Open brings is compared with none but itself: the title marks it changed at
// no moment of the replacing, nor afterwards.
TEST_F(StudioOpenTest, NewAndOpenNeverMarkTheTitleOnTheWay) {
  ASSERT_TRUE(studio.open_file(kDemoLiftFile.string()));
  struct Step {
    const char* name;
    std::function<void()> run;
  };
  const std::vector<Step> steps{
      {"Open of another model", [&] { EXPECT_TRUE(studio.open_file(kSlingLiftFile.string())); }},
      {"Open of the same model", [&] { EXPECT_TRUE(studio.open_file(kSlingLiftFile.string())); }},
      {"New", [&] { studio.new_model(); }},
      {"Open after New", [&] { EXPECT_TRUE(studio.open_file(kDemoLiftFile.string())); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    int marked = 0;
    const EventWatch watch(QEvent::ModifiedChange, {&studio.gui()},
                           [&](QWidget* w) { marked += w->isWindowModified(); });
    step.run();
    QApplication::processEvents();
    EXPECT_EQ(marked, 0);
    EXPECT_FALSE(studio.gui().isWindowModified());
    EXPECT_FALSE(studio.is_modified());
  }
}

}  // namespace
}  // namespace velm::studio
