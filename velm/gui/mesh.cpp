/*
 * Parses OBJ text line by line into a Mesh. A "v" line appends a vertex of three finite numbers.
 * An "f" line turns each of its indices into a 0-based vertex index and splits the polygon into a
 * fan of triangles. Indices are resolved against the vertices read so far, so a face can name only
 * earlier vertices. Other lines are skipped, and a malformed line throws ValueError with its
 * 1-based line number.
 */
#include "velm/gui/mesh.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "velm/core/errors.h"

namespace velm::gui {

namespace {

// The number a whole word holds, or false.
bool parse_number(const std::string& word, double& value) {
  const char* end = word.data() + word.size();
  const auto [ptr, ec] = std::from_chars(word.data(), end, value);
  // The whole word must be consumed, so "1.5x" fails because ptr stops early; "inf" and "nan"
  // parse but are refused by isfinite.
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

bool parse_index(const std::string& word, long& value) {
  // "7", "7/1", "7//3", "7/1/3": the vertex index comes first.
  const std::string first = word.substr(0, word.find('/'));
  const char* end = first.data() + first.size();
  const auto [ptr, ec] = std::from_chars(first.data(), end, value);
  return ec == std::errc() && ptr == end && !first.empty();
}

}  // namespace

Mesh read_obj_mesh(const std::string& text) {
  Mesh mesh;
  std::istringstream lines(text);
  std::string line;
  int line_no = 0;
  // Captures line_no by reference, so the message names the line being read when it throws.
  const auto fail = [&](const std::string& why) {
    throw ValueError("Mesh line " + std::to_string(line_no) + ": " + why);
  };
  while (std::getline(lines, line)) {
    ++line_no;
    std::istringstream words(line);
    std::string kind;
    // A blank line leaves kind empty and matches no branch, so it is skipped.
    words >> kind;
    if (kind == "v") {
      Vector3 v;
      std::string word;
      for (int i = 0; i < 3; ++i)
        if (!(words >> word) || !parse_number(word, v[i])) fail("a vertex needs three numbers");
      mesh.vertices.push_back(v);
    } else if (kind == "f") {
      std::vector<int> face;
      std::string word;
      while (words >> word) {
        long index = 0;
        const long count = static_cast<long>(mesh.vertices.size());
        if (!parse_index(word, index)) fail("a face vertex should be an index, got '" + word + "'");
        // With 4 vertices read, index 2 gives 1, -1 gives 3 (the last), and 5 or -5 give 4 or -1,
        // which are out of range.
        const long resolved = index < 0 ? count + index : index - 1;
        if (index == 0 || resolved < 0 || resolved >= count)
          fail("index " + std::to_string(index) + " names no vertex");
        face.push_back(static_cast<int>(resolved));
      }
      if (face.size() < 3) fail("a face needs three vertices");
      // Face a b c d yields (a,b,c) and (a,c,d): n vertices give n-2 triangles, all sharing
      // face[0].
      for (size_t i = 2; i < face.size(); ++i)
        mesh.triangles.push_back({face[0], face[i - 1], face[i]});
    }
  }
  // Only faces are counted, so a text with vertices but no "f" line still fails.
  if (mesh.triangles.empty()) throw ValueError("Mesh has no faces");
  return mesh;
}

}  // namespace velm::gui
