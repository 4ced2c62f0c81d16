// What scripts see of the timeline: `s.t.range()`, `s.t.stored_results[0].maxval()`, ...
#include "velm/core/errors.h"
#include "velm_timeline/timeline.h"

namespace velm_timeline {

using velm::BoundArgs;
using velm::ClassBuilder;
using velm::ClassInfo;
using velm::Value;

namespace {

// A load-case index given by a script; a negative one is out of range like one past the end.
size_t index_arg(const BoundArgs& a, std::string_view name) {
  // Only the lower bound is checked here: an index at or past the end is passed on unchanged to
  // the method that receives it.
  const int64_t i = a.get<int64_t>(name);
  if (i < 0) throw velm::IndexError("load case index out of range");
  return static_cast<size_t>(i);
}

// Builds a script list holding the same shared objects, in the same order, as the vector; an empty
// vector gives an empty list.
template <class T>
Value list_of(const std::vector<std::shared_ptr<T>>& items) {
  velm::ValueList out(items.begin(), items.end());
  return Value::list(std::move(out));
}

// A null pointer becomes the default Value, so a failed lookup hands the script an empty value
// instead of raising.
Value optional_object(const velm::ObjectPtr& p) {
  return p ? Value(p) : Value();
}

}  // namespace

// Function-local static, so the class description is built on the first call and the same object
// is returned on every later call; C++ runs this initialisation once, even if several threads make
// the first call at the same time.
const ClassInfo& TimeProperty::static_class_info() {
  static const ClassInfo info =
      ClassBuilder<TimeProperty>("TimeProperty")
          .property_fn("node", [](TimeProperty& p) { return Value(p.node()); })
          .property_fn("property", [](TimeProperty& p) { return Value(p.property()); })
          .property_fn("name", [](TimeProperty& p) { return Value(p.name()); })
          .property_fn("is_base_case_variation",
                       [](TimeProperty& p) { return Value(p.is_base_case_variation()); })
          .property_fn("base_value", [](TimeProperty& p) { return p.base_value(); })
          .property_fn("values", [](TimeProperty& p) { return Value::list(p.values()); })
          .method("set_base_case_from_actual", {},
                  [](TimeProperty& p, const BoundArgs&) {
                    // Methods with no result return the default Value.
                    p.set_base_case_from_actual();
                    return Value();
                  })
          .build();
  return info;
}

const ClassInfo& StoredResult::static_class_info() {
  // The statistics methods take no arguments and forward straight to the matching StoredResult
  // member, wrapping its result in a Value.
  static const ClassInfo info =
      ClassBuilder<StoredResult>("StoredResult")
          .property_fn("node", [](StoredResult& r) { return Value(r.node()); })
          .property_fn("property", [](StoredResult& r) { return Value(r.property()); })
          .property_fn("unit", [](StoredResult& r) { return Value(r.unit()); })
          .property_fn("results", [](StoredResult& r) { return velm::to_value(r.results()); })
          .method("get_basecase_value", {},
                  [](StoredResult& r, const BoundArgs&) { return Value(r.get_basecase_value()); })
          .method("maxval", {}, [](StoredResult& r, const BoundArgs&) { return Value(r.maxval()); })
          .method("minval", {}, [](StoredResult& r, const BoundArgs&) { return Value(r.minval()); })
          .method("argmax", {}, [](StoredResult& r, const BoundArgs&) { return Value(r.argmax()); })
          .method("maxtime", {},
                  [](StoredResult& r, const BoundArgs&) { return Value(r.maxtime()); })
          .build();
  return info;
}

const ClassInfo& LabelSequence::static_class_info() {
  static const ClassInfo info =
      ClassBuilder<LabelSequence>("LabelSequence")
          .property_fn("values", [](LabelSequence& l) { return velm::to_value(l.values()); })
          .method("get_value", {"index"},
                  [](LabelSequence& l, const BoundArgs& a) {
                    // A negative index throws IndexError inside index_arg, before get_value is
                    // ever called.
                    return Value(l.get_value(index_arg(a, "index")));
                  })
          .method("set_value", {"index", "text"},
                  [](LabelSequence& l, const BoundArgs& a) {
                    // C++ leaves the order of evaluating these two arguments unspecified, so
                    // "text" may be read before or after the index check.
                    l.set_value(index_arg(a, "index"), a.get<std::string>("text"));
                    return Value();
                  })
          .build();
  return info;
}

const ClassInfo& TimeLine::static_class_info() {
  static const ClassInfo info =
      ClassBuilder<TimeLine>("TimeLine")
          .property_fn("properties", [](TimeLine& t) { return list_of(t.properties()); })
          .property_fn("stored_results", [](TimeLine& t) { return list_of(t.stored_results()); })
          .property_fn("label_sequences", [](TimeLine& t) { return list_of(t.label_sequences()); })
          .method("add_property", {"node", "name", {"is_base_case_variation", true}},
                  [](TimeLine& t, const BoundArgs& a) {
                    // The script's node argument is resolved through the timeline's own scene;
                    // "is_base_case_variation" defaults to true when the script omits it.
                    return Value(t.add_property(t.scene().node_from_value(a["node"]),
                                                a.get<std::string>("name"),
                                                a.get<bool>("is_base_case_variation")));
                  })
          .method("get_timeproperty", {"node", "name"},
                  [](TimeLine& t, const BoundArgs& a) {
                    // Unlike get_stored_result below, this result goes through optional_object, so
                    // a null from get_timeproperty reaches the script as an empty value.
                    return optional_object(t.get_timeproperty(t.scene().node_from_value(a["node"]),
                                                              a.get<std::string>("name")));
                  })
          .method("add_stored_result", {"node", "name"},
                  [](TimeLine& t, const BoundArgs& a) {
                    return Value(t.add_stored_result(t.scene().node_from_value(a["node"]),
                                                     a.get<std::string>("name")));
                  })
          .method("get_stored_result", {"node", "name"},
                  [](TimeLine& t, const BoundArgs& a) {
                    // The result is wrapped directly in a Value, with no null check like the one
                    // get_timeproperty gets.
                    return Value(t.get_stored_result(t.scene().node_from_value(a["node"]),
                                                     a.get<std::string>("name")));
                  })
          .method("add_variation", {"name"},
                  [](TimeLine& t, const BoundArgs& a) {
                    return Value(t.add_variation(a.get<std::string>("name")));
                  })
          .method("range", {},
                  [](TimeLine& t, const BoundArgs&) {
                    // range gives an optional pair; if it is empty the script gets the default
                    // Value, otherwise a 2-tuple of (first, second).
                    const auto r = t.range();
                    return r ? Value::tuple({Value(r->first), Value(r->second)}) : Value();
                  })
          .method("activate_basecase", {},
                  [](TimeLine& t, const BoundArgs&) {
                    t.activate_basecase();
                    return Value();
                  })
          .method("remove_between", {"i", "j"},
                  [](TimeLine& t, const BoundArgs& a) {
                    // Both indices go through index_arg, so a negative i or j throws before
                    // remove_between runs; which of the two is checked first is unspecified.
                    t.remove_between(index_arg(a, "i"), index_arg(a, "j"));
                    return Value();
                  })
          .build();
  return info;
}

}  // namespace velm_timeline
