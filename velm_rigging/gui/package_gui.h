// The package with its GUI: loads the package, then the GUI modules that register the package's
// icons and node panels with the host's GUI, in their load order. A program that shows the
// package's nodes calls it once, after making its QApplication and before it shows a node panel:
//
//   QApplication app(argc, argv);
//   velm_rigging_gui::load_package_gui();
#pragma once

namespace velm_rigging_gui {

// Registers the package and its GUI modules (idempotent).
void load_package_gui();

}  // namespace velm_rigging_gui
