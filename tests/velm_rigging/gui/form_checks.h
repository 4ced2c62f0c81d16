// Helpers of the tests of the package's forms: where a widget sits in a grid, and the order in
// which the Tab key visits a set of widgets.
#pragma once

#include <QGridLayout>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace velm_rigging_gui::testing {

// Row, column, row span and column span of the widget in the grid; all -1 when the grid does not
// hold it.
inline std::array<int, 4> cell(QGridLayout* grid, QWidget* widget) {
  std::array<int, 4> c{-1, -1, -1, -1};
  const int index = grid->indexOf(widget);
  if (index >= 0) grid->getItemPosition(index, &c[0], &c[1], &c[2], &c[3]);
  return c;
}

// The widgets of `names` in the order of the focus chain that starts at `first`, each once.
inline std::vector<std::string> tab_chain(QWidget* first, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  QWidget* w = first;
  do {
    const std::string name = w->objectName().toStdString();
    if (std::find(names.begin(), names.end(), name) != names.end() &&
        std::find(out.begin(), out.end(), name) == out.end())
      out.push_back(name);
    w = w->nextInFocusChain();
  } while (w && w != first);
  return out;
}

// The object name of a `Host` named `name` after a `Form` is built on it: a form names only a
// widget that has no name yet.
template <class Form, class Host = QWidget>
QString name_after_setup(const QString& name) {
  Host host;
  host.setObjectName(name);
  Form form;
  form.setupUi(&host);
  return host.objectName();
}

}  // namespace velm_rigging_gui::testing
