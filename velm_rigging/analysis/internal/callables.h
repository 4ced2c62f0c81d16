// The feedback and stop callables that scripts hand to the package's long runs (friction load
// cases, levelling): None, or an object that scripts can call.
#pragma once

#include <string>

#include "velm/core/errors.h"
#include "velm/core/object.h"
#include "velm/core/value.h"
#include "velm_reporting/section.h"

namespace velm_rigging::internal {

inline velm::ObjectPtr callable_from_value(const velm::Value& v, const std::string& what) {
  if (v.is_none()) return nullptr;
  if (!v.is_object())
    throw velm::TypeError(what + " should be None or callable, got " + velm::repr(v));
  return v.as_object();
}

// Called with one text; empty for None.
inline velm_reporting::FeedbackFunc feedback_from_value(const velm::Value& v,
                                                        const std::string& what) {
  const velm::ObjectPtr f = callable_from_value(v, what);
  if (!f) return {};
  return [f](const std::string& text) { f->call({{velm::Value(text)}, {}}); };
}

// Called without arguments, answers whether to stop; empty for None.
inline velm_reporting::TerminateFunc terminate_from_value(const velm::Value& v,
                                                          const std::string& what) {
  const velm::ObjectPtr f = callable_from_value(v, what);
  if (!f) return {};
  return [f] { return velm::truthy(f->call({})); };
}

}  // namespace velm_rigging::internal
