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

std::string py_vector(const Vector3& v) {
  return "(" + py_real(v.x()) + ", " + py_real(v.y()) + ", " + py_real(v.z()) + ")";
}

std::string py_fixity(const Fixity& f) {
  if (f == kAllFixed) return "True";
  if (f == kAllFree) return "False";
  return repr(Convert<Fixity>::to(f));
}

std::string py_node(const std::string& name) {
  return "s[" + py_text(name) + "]";
}

std::string ScriptCall::str() const {
  const std::string indent(function_.size() + 1, ' ');
  std::string out = function_ + "(";
  for (size_t i = 0; i < args_.size(); ++i) {
    if (i) out += ",\n" + indent;
    out += args_[i];
  }
  return out + ")";
}

}  // namespace velm
