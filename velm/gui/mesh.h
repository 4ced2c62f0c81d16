// The meshes the 3D view draws visuals with: triangles read from a Wavefront OBJ text (its "v" and
// "f" lines; polygons are split into fans).
//
//   Mesh m = read_obj_mesh("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");   // one triangle
#pragma once

#include <array>
#include <string>
#include <vector>

#include "velm/scene/vectors.h"

namespace velm::gui {

struct Mesh {
  std::vector<Vector3> vertices;
  std::vector<std::array<int, 3>> triangles;  // indices into vertices
};

// The mesh of an OBJ text. Faces refer to vertices by 1-based index (negative: counted back from
// the last vertex read), optionally followed by "/texture/normal" parts; other lines are ignored.
// ValueError, naming the line, for a vertex that is not three numbers, a face of fewer than three
// vertices or an index that names no vertex; and for a text without faces.
Mesh read_obj_mesh(const std::string& text);

}  // namespace velm::gui
