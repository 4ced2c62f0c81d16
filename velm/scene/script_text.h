// Pieces of model-script text that the node kinds write. Every text and name goes through repr, so
// a quote or a line break in a name never breaks or changes a script.
//
//   ScriptCall("s.new_point").arg(py_text("P")).kw("parent", py_text("F")).str()
//   == "s.new_point('P',\n            parent='F')"
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "velm/scene/vectors.h"

namespace velm {

std::string py_text(const std::string& text);  // 'text', escaped
std::string py_real(double v);                 // 1.0, 1e-05, -0.0
std::string py_bool(bool v);                   // True, False
std::string py_node(const std::string& name);  // s['name']

// The one form of a tuple in a model script: items already written for a script, between
// brackets, "(a, b)", "(a,)" for one item and "()" for none. The equipment nodes of the package
// separate the items by "," alone.
std::string py_tuple(const std::vector<std::string>& items, const std::string& separator = ", ");
// (1.0, 2.0, 3.0): a vector, each number written by `number`.
std::string py_vector(const Vector3& v, std::string (*number)(double) = py_real,
                      const std::string& separator = ", ");
// (True, False, ...): the six flags of a fixity.
std::string py_flags(const Fixity& f, const std::string& separator = ", ");
// True, False (all fixed or all free) or the six flags.
std::string py_fixity(const Fixity& f);

// A call written with one argument per line, aligned after the opening bracket.
class ScriptCall {
 public:
  explicit ScriptCall(std::string function) : function_(std::move(function)) {}
  ScriptCall& arg(std::string text) {
    args_.push_back(std::move(text));
    return *this;
  }
  ScriptCall& kw(const std::string& name, const std::string& text) {
    args_.push_back(name + "=" + text);
    return *this;
  }
  std::string str() const;

 private:
  std::string function_;
  std::vector<std::string> args_;
};

}  // namespace velm
