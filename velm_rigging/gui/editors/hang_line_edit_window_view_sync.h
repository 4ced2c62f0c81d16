// The layout of the edit window's 2D schematic as the 3D camera sees the model's private scene:
// each end circle and shackle is projected onto the camera's right and up directions, and the
// picture is centred on the origin of the 2D scene and scaled so that the box of the projections
// has the diagonal 500 f, f set by the spacing slider. HangLineEditWindow::update_2dviewto3dview
// gathers the positions and moves the items; the maths is here.
//
//   std::vector<LayoutPoint> items{{.position = c1, .counts_for_centre = true}, {}};
//   CameraLayout l = layout_from_camera(items, camera.GetViewUp(), camera.GetViewPlaneNormal(),
//                                       spacing_factor(75));
//   if (l.placed) marker->setPos((*l.placed)[0]);
#pragma once

#include <QPointF>
#include <optional>
#include <vector>

#include "velm/scene/vectors.h"

namespace velm_rigging_gui {

// The spacing factor of a slider position (1 to 100): (101 − P) / 10, from 10.0 down to 0.1.
double spacing_factor(int slider_position);

// A round bar's position without its component along the bar's axis: p − (p · a) a.
velm::Vector3 round_bar_foot(const velm::Vector3& p, const velm::Vector3& a);

// One item of the layout, in the order in which the items are placed (circles, then shackles).
struct LayoutPoint {
  // Where its private node is [m, private scene]; none: it is placed at the centre.
  std::optional<velm::Vector3> position;
  // A circle that is not a round bar, or a shackle with a private node.
  bool counts_for_centre = false;
  // A round bar's axis: its position loses the component along it (after the centre is taken).
  std::optional<velm::Vector3> round_bar_axis;
};

struct CameraLayout {
  // Each item's position after the round-bar correction (none where none was given).
  std::vector<std::optional<velm::Vector3>> positions;
  // Each item's camera coordinates (along right, along up); empty when the centre was needed but
  // nothing counts for it.
  std::vector<QPointF> pos2d;
  // Each item's place in the 2D scene (y downward); none when nothing may move: the centre was
  // needed but undefined, or the box of the projections has no finite, non-zero diagonal.
  std::optional<std::vector<QPointF>> placed;
};

// The layout seen along a camera with view-up `up` and view-plane normal `normal` (right = up ×
// normal, neither normalised) for the spacing factor f.
CameraLayout layout_from_camera(const std::vector<LayoutPoint>& items, const velm::Vector3& up,
                                const velm::Vector3& normal, double f);

}  // namespace velm_rigging_gui
