// Tests for velm/gui/mesh.cpp: OBJ texts read into triangles, and the texts refused.
#include "velm/gui/mesh.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "velm/core/errors.h"

namespace velm::gui {
namespace {

using Triangles = std::vector<std::array<int, 3>>;

// The expected triangles trace a fan from each face's first vertex, so the square's 1 2 3 4
// becomes (0,1,2) and (0,2,3) in 0-based indices. In the last face, -1 counts back from the five
// vertices read by then to index 4. The parts after slashes are ignored, so 1/1 and 2/1/1 give 0
// and 1.
TEST(ReadObjMesh, PolygonsBecomeFansAndIndicesMayCountBackOrCarryTextureAndNormal) {
  const Mesh mesh = read_obj_mesh(
      "# a square and a triangle\n"
      "o square\n"
      "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
      "vn 0 0 1\nvt 0 0\n"
      "f 1//1 2//1 3//1 4//1\n"
      "v 0 0 1.5e0\n"
      "f -1 1/1 2/1/1\n");
  ASSERT_EQ(mesh.vertices.size(), 5u);
  // The fifth vertex shows that exponent notation is read.
  EXPECT_EQ(mesh.vertices[4], Vector3(0.0, 0.0, 1.5));
  EXPECT_EQ(mesh.triangles, (Triangles{{0, 1, 2}, {0, 2, 3}, {4, 0, 1}}));
}

TEST(ReadObjMesh, RefusesWhatItCannotDrawNamingTheLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"v 0 0\nf 1 1 1\n", "Mesh line 1: a vertex needs three numbers"},
      {"v 0 0 x\n", "Mesh line 1: a vertex needs three numbers"},
      {"v 0 0 nan\n", "Mesh line 1: a vertex needs three numbers"},
      {"v 0 0 0\nv 1 0 0\nf 1 2\n", "Mesh line 3: a face needs three vertices"},
      {"v 0 0 0\nv 1 0 0\nf 1 2 3\n", "Mesh line 3: index 3 names no vertex"},
      {"v 0 0 0\nv 1 0 0\nf 1 2 0\n", "Mesh line 3: index 0 names no vertex"},
      {"v 0 0 0\nv 1 0 0\nf 1 2 -3\n", "Mesh line 3: index -3 names no vertex"},
      {"v 0 0 0\nf 1 a 1\n", "Mesh line 2: a face vertex should be an index, got 'a'"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\n", "Mesh has no faces"},
      {"", "Mesh has no faces"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    // A bad line is refused at once, so the first case fails on its vertex line before the face
    // that names it. Texts without any face are refused, even an empty one.
    EXPECT_VELM_ERROR(read_obj_mesh(c.first), "ValueError", c.second);
  }
}

}  // namespace
}  // namespace velm::gui
