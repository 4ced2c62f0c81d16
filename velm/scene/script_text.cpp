/*
 * Turns names, numbers, flags, vectors and calls into model-script text. Every piece is built from
 * repr_str or repr_real so that it reads back as written, and ScriptCall joins argument texts
 * these helpers have already formatted.
 */
#include "velm/scene/script_text.h"

#include "velm/core/text.h"

namespace velm {

std::string py_text(const std::string& text) {
  return repr_str(text);
}

std::string py_real(double v) {
  return repr_real(v);
}

std::string py_bool(bool v) {
  return v ? "True" : "False";
}

std::string py_tuple(const std::vector<std::string>& items, const std::string& separator) {
  std::string out = "(";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? separator : "") + items[i];
  // A single item needs a trailing comma to stay a tuple: {"a"} gives "(a,)", and no items give
  // "()".
  return out + (items.size() == 1 ? ",)" : ")");
}

std::string py_vector(const Vector3& v, std::string (*number)(double),
                      const std::string& separator) {
  return py_tuple({number(v.x()), number(v.y()), number(v.z())}, separator);
}

std::string py_flags(const Fixity& f, const std::string& separator) {
  std::vector<std::string> items;
  for (bool b : f) items.push_back(py_bool(b));
  return py_tuple(items, separator);
}

std::string py_fixity(const Fixity& f) {
  // A uniform fixity is written as one flag, which Convert<Fixity>::from reads back as all six.
  if (f == kAllFixed) return "True";
  if (f == kAllFree) return "False";
  return py_flags(f);
}

std::string py_node(const std::string& name) {
  return "s[" + py_text(name) + "]";
}

std::string ScriptCall::str() const {
  // Continuation lines start one column past the opening bracket: "s.new_point" has 11 characters,
  // so the indent is 12 spaces.
  const std::string indent(function_.size() + 1, ' ');
  std::string out = function_ + "(";
  for (size_t i = 0; i < args_.size(); ++i) {
    if (i) out += ",\n" + indent;
    out += args_[i];
  }
  return out + ")";
}

}  // namespace velm
