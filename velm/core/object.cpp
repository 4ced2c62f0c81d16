/*
 * Runs the script-side object model. bind_args matches a call's positional and keyword arguments
 * to a ParamList, and Function, BoundMethod and ClassInfo::construct each pass through it before
 * running their code. An Object finds its members through its ClassInfo, which searches the class
 * and then its ancestors in order. The first class that names a member decides whether it is a
 * property, a method or an attribute. get_property and set_property add an index suffix on top of
 * get_attr and set_attr. Meta classes, class objects and enumerations are made once each under
 * mutexes and kept for the program's life.
 */
#include "velm/core/object.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "velm/core/errors.h"
#include "velm/core/text.h"

namespace velm {

// ---------------------------------------------------------------------------------------------------
// Binding

const std::optional<Value>& BoundArgs::slot(std::string_view name) const {
  // Walks the declared parameters in order and returns the slot of the first one with that name. A
  // BoundArgs without a ParamList, or a name that is not declared, is a fault of the calling C++
  // code, hence logic_error and not a script error.
  if (params_) {
    for (size_t i = 0; i < params_->params.size(); ++i)
      if (params_->params[i].name == name) return slots_[i];
  }
  throw std::logic_error("no parameter named '" + std::string(name) + "' is declared");
}

// A default-made BoundArgs has no params_; the empty static list lets callers iterate without a
// null check.
const ParamList& BoundArgs::params() const {
  static const ParamList none;
  return params_ ? *params_ : none;
}

// A parameter that was neither given nor defaulted (absent_allowed) leaves its slot empty, and
// reading it here raises TypeError; slot shows the absence without throwing.
const Value& BoundArgs::operator[](std::string_view name) const {
  const auto& value = slot(name);
  if (!value) throw TypeError("argument '" + std::string(name) + "' was not given");
  return *value;
}

namespace {

// The refusal of an attribute that an object of `info` lacks, with the member that may have been
// meant (`s['Sling 1'].tensoin`).
AttributeError no_attribute(const ClassInfo& info, const std::string& name) {
  // The hint draws on member_names, which leaves out underscore names unless the refused name
  // itself starts with one.
  return AttributeError("'" + info.name() + "' object has no attribute '" + name + "'" +
                        did_you_mean_hint(name, info.member_names(name)));
}

std::string plural(size_t n, const char* one, const char* many) {
  return n == 1 ? one : many;
}

std::string quoted_name_list(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    // Joins names as Python words them: 'a'; 'a' and 'b'; 'a', 'b', and 'c'. The comma before
    // "and" comes only from three names on.
    if (i) out += (i + 1 == names.size()) ? (names.size() > 2 ? ", and " : " and ") : ", ";
    out += "'" + names[i] + "'";
  }
  return out;
}

}  // namespace

// Fills one slot per parameter: positionals in order first, then keywords by name, then defaults.
// Every refusal is a TypeError worded as Python words it, and the BoundArgs is returned only after
// all checks pass.
BoundArgs bind_args(const std::string& callable_name, const ParamList& params, const Args& args) {
  BoundArgs bound;
  bound.params_ = &params;
  const auto& ps = params.params;
  bound.slots_.resize(ps.size());

  // Required means neither a default nor absent_allowed. For example, 4 parameters of which 2 are
  // required, given 5 positionals, reads "f() takes from 2 to 4 positional arguments but 5 were
  // given".
  if (args.positional.size() > ps.size()) {
    size_t required = 0;
    for (const auto& p : ps)
      if (!p.default_value && !p.absent_allowed) ++required;
    std::string takes = required == ps.size() ? std::to_string(ps.size())
                                              : "from " + std::to_string(required) + " to " +
                                                    std::to_string(ps.size());
    throw TypeError(callable_name + "() takes " + takes + " positional " +
                    plural(ps.size(), "argument", "arguments") + " but " +
                    std::to_string(args.positional.size()) + " " +
                    plural(args.positional.size(), "was", "were") + " given");
  }
  for (size_t i = 0; i < args.positional.size(); ++i) bound.slots_[i] = args.positional[i];

  // Keywords match by exact name. A keyword whose slot a positional or an earlier keyword already
  // filled is refused below as multiple values.
  for (const auto& [name, value] : args.keywords) {
    size_t i = 0;
    while (i < ps.size() && ps[i].name != name) ++i;
    if (i == ps.size()) {
      // Unknown names go to extra_ in call order when the list takes extra keywords; the same
      // extra name twice is refused.
      if (params.extra_keywords) {
        for (const auto& e : bound.extra_)
          if (e.first == name)
            throw TypeError(callable_name + "() got multiple values for keyword argument '" + name +
                            "'");
        bound.extra_.emplace_back(name, value);
        continue;
      }
      // Otherwise the refusal suggests the nearest declared parameter name.
      std::vector<std::string> known;
      for (const auto& p : ps) known.push_back(p.name);
      throw TypeError(callable_name + "() got an unexpected keyword argument '" + name + "'" +
                      did_you_mean_hint(name, known));
    }
    if (bound.slots_[i])
      throw TypeError(callable_name + "() got multiple values for argument '" + name + "'");
    bound.slots_[i] = value;
  }

  // Defaults are copied into empty slots, so later reads see them like given values.
  // absent_allowed parameters stay empty without counting as missing.
  std::vector<std::string> missing;
  for (size_t i = 0; i < ps.size(); ++i) {
    if (bound.slots_[i]) continue;
    if (ps[i].default_value)
      bound.slots_[i] = *ps[i].default_value;
    else if (!ps[i].absent_allowed)
      missing.push_back(ps[i].name);
  }
  // For example: "f() missing 2 required positional arguments: 'a' and 'b'".
  if (!missing.empty())
    throw TypeError(callable_name + "() missing " + std::to_string(missing.size()) +
                    " required positional " + plural(missing.size(), "argument", "arguments") +
                    ": " + quoted_name_list(missing));
  return bound;
}

// ---------------------------------------------------------------------------------------------------
// Object

std::string Object::class_name() const {
  return class_info().name();
}

std::string Object::repr() const {
  return "<" + class_name() + " object>";
}

// Checks property, then method, then class attribute. Each find_ stops at the first class in the
// MRO that names the member in any form, so at most one of them succeeds for a name. A method
// comes back bound through shared_from_this, so the object must already be owned by a shared_ptr.
Value Object::get_attr(const std::string& name) {
  const ClassInfo& info = class_info();
  if (const PropertyInfo* p = info.find_property(name)) return p->get(*this);
  if (const MethodInfo* m = info.find_method(name))
    return Value(std::make_shared<BoundMethod>(shared_from_this(), m));
  if (const Value* a = info.find_attribute(name)) return *a;
  throw no_attribute(info, name);
}

// Only properties can be assigned. A read-only one is refused with the class's how_to_set hint
// when it has one; any other name, methods and attributes included, is refused as missing.
void Object::set_attr(const std::string& name, const Value& value) {
  const ClassInfo& info = class_info();
  if (const PropertyInfo* p = info.find_property(name)) {
    if (!p->set)
      throw AttributeError("property '" + name + "' of '" + info.name() + "' object has no setter" +
                           (info.how_to_set(name) ? hint_line(*info.how_to_set(name)) : ""));
    p->set(*this, value);
    return;
  }
  throw no_attribute(info, name);
}

// The defaults for call, get_item and set_item refuse with Python's TypeError texts.
Value Object::call(const Args&) {
  throw TypeError("'" + class_name() + "' object is not callable");
}

Value Object::get_item(const Value&) {
  throw TypeError("'" + class_name() + "' object is not subscriptable");
}

void Object::set_item(const Value&, const Value&) {
  throw TypeError("'" + class_name() + "' object does not support item assignment");
}

// ---------------------------------------------------------------------------------------------------
// Property access by name, with an optional index: "friction_force_factor[2]".

IndexedName split_index(const std::string& text) {
  // A name without '[' passes through unindexed. Otherwise it must end in ']' and not start with
  // '['. The text between is read with stoll: "f[2]" gives {"f", 2}, "f[-1]" gives index -1, and
  // "f[]" or "f[2x]" are refused.
  const auto open = text.find('[');
  if (open == std::string::npos) return {text, std::nullopt};
  if (text.back() != ']' || open == 0) throw AttributeError("invalid property name '" + text + "'");
  const std::string digits = text.substr(open + 1, text.size() - open - 2);
  size_t used = 0;
  int64_t index = 0;
  try {
    index = std::stoll(digits, &used);
  } catch (const std::exception&) {
    // Text that stoll can't read, or that is out of range, makes used unequal to the length, so
    // the single refusal below covers it.
    used = std::string::npos;
  }
  if (digits.empty() || used != digits.size())
    throw AttributeError("invalid property name '" + text + "'");
  return {text.substr(0, open), index};
}

// Negative indexes count from the end as in Python: with 3 items, -1 gives 2 and -4 is out of
// range. The message names tuple or list and, for stores, assignment.
size_t checked_index(const Value& sequence, int64_t index, bool store) {
  const int64_t n = static_cast<int64_t>(sequence.items().size());
  const int64_t i = index < 0 ? index + n : index;
  if (i < 0 || i >= n)
    throw IndexError(std::string(sequence.is_tuple() ? "tuple" : "list") +
                     (store ? " assignment" : "") + " index out of range");
  return static_cast<size_t>(i);
}

Value get_property(Object& obj, const std::string& name) {
  const IndexedName n = split_index(name);
  Value v = obj.get_attr(n.name);
  if (!n.index) return v;
  // The index applies to the whole value the getter returned: "f[2]" reads item 2 of that
  // sequence.
  return v.items()[checked_index(v, *n.index, false)];
}

void set_property(Object& obj, const std::string& name, const Value& value) {
  const IndexedName n = split_index(name);
  if (!n.index) {
    obj.set_attr(n.name, value);
    return;
  }
  // An indexed store is read, change, write. The whole sequence is read through the getter, one
  // item is replaced, and the whole is assigned back through the setter. So a property without a
  // setter refuses indexed stores too.
  Value v = obj.get_attr(n.name);
  const size_t i = checked_index(v, *n.index, true);
  v.items()[i] = value;
  obj.set_attr(n.name, v);
}

// ---------------------------------------------------------------------------------------------------
// ClassInfo

ClassInfo::ClassInfo(std::string name, std::vector<const ClassInfo*> bases)
    : name_(std::move(name)), bases_(std::move(bases)) {
  // Each base, then its own ancestors, skipping classes already listed.
  const auto add = [this](const ClassInfo* c) {
    if (std::find(ancestors_.begin(), ancestors_.end(), c) == ancestors_.end())
      ancestors_.push_back(c);
  };
  // Ancestors are listed depth-first without repeats: for bases A and B, A, A's ancestors, B, then
  // B's ancestors not yet listed. This reads each base's finished ancestors_, so bases must be
  // built before the classes that name them.
  for (const ClassInfo* b : bases_) {
    add(b);
    for (const ClassInfo* c : b->ancestors_) add(c);
  }
}

// The class itself first, then its ancestors in the order the constructor built; lookups and
// member_names walk this order.
std::vector<const ClassInfo*> ClassInfo::mro() const {
  std::vector<const ClassInfo*> out{this};
  out.insert(out.end(), ancestors_.begin(), ancestors_.end());
  return out;
}

// True for the class itself and for any class reachable through bases_, at any depth.
bool ClassInfo::is_subclass_of(const ClassInfo& other) const {
  if (this == &other) return true;
  for (const ClassInfo* b : bases_)
    if (b->is_subclass_of(other)) return true;
  return false;
}

// Classes without a constructor can't be called from scripts. Otherwise arguments are bound under
// the class name, so errors read "<name>() missing ...".
Value ClassInfo::construct(const Args& args) const {
  if (!constructor) throw TypeError("cannot create '" + name_ + "' instances");
  return constructor(bind_args(name_, constructor_params, args));
}

// Adding a name again replaces the entry in place, keeping its first position; add_method and
// add_attribute do the same.
void ClassInfo::add_property(PropertyInfo p) {
  for (auto& existing : properties_)
    if (existing.name == p.name) {
      existing = std::move(p);
      return;
    }
  properties_.push_back(std::move(p));
}

// Hints are not deduplicated; how_to_set returns the first one added for a name.
void ClassInfo::add_how_to_set(std::string name, std::string hint) {
  how_to_set_.emplace_back(std::move(name), std::move(hint));
}

// Searched along the MRO, so a class's own hint wins over an inherited one for the same property.
const std::string* ClassInfo::how_to_set(const std::string& name) const {
  for (size_t i = 0; i <= ancestors_.size(); ++i) {
    const ClassInfo* c = i == 0 ? this : ancestors_[i - 1];
    for (const auto& [property, hint] : c->how_to_set_)
      if (property == name) return &hint;
  }
  return nullptr;
}

void ClassInfo::add_method(MethodInfo m) {
  for (auto& existing : methods_)
    if (existing.name == m.name) {
      existing = std::move(m);
      return;
    }
  methods_.push_back(std::move(m));
}

void ClassInfo::add_attribute(std::string name, Value v) {
  for (auto& existing : attributes_)
    if (existing.first == name) {
      existing.second = std::move(v);
      return;
    }
  attributes_.emplace_back(std::move(name), std::move(v));
}

// Members are looked up class by class along the MRO, so a derived class's method hides a base's
// property of the same name and the other way round.
const PropertyInfo* ClassInfo::find_property(const std::string& name) const {
  for (size_t i = 0; i <= ancestors_.size(); ++i) {
    const ClassInfo* c = i == 0 ? this : ancestors_[i - 1];
    // Within one class, each lookup checks its own kind first, so a property and a method of one
    // name are both found. get_attr then takes the property, because it asks for properties first.
    for (const auto& p : c->properties_)
      if (p.name == name) return &p;
    for (const auto& m : c->methods_)
      if (m.name == name) return nullptr;
    for (const auto& a : c->attributes_)
      if (a.first == name) return nullptr;
  }
  return nullptr;
}

const MethodInfo* ClassInfo::find_method(const std::string& name) const {
  for (size_t i = 0; i <= ancestors_.size(); ++i) {
    const ClassInfo* c = i == 0 ? this : ancestors_[i - 1];
    for (const auto& m : c->methods_)
      if (m.name == name) return &m;
    for (const auto& p : c->properties_)
      if (p.name == name) return nullptr;
    for (const auto& a : c->attributes_)
      if (a.first == name) return nullptr;
  }
  return nullptr;
}

const Value* ClassInfo::find_attribute(const std::string& name) const {
  for (size_t i = 0; i <= ancestors_.size(); ++i) {
    const ClassInfo* c = i == 0 ? this : ancestors_[i - 1];
    for (const auto& a : c->attributes_)
      if (a.first == name) return &a.second;
    for (const auto& p : c->properties_)
      if (p.name == name) return nullptr;
    for (const auto& m : c->methods_)
      if (m.name == name) return nullptr;
  }
  return nullptr;
}

// Underscore names are offered only when the refused name starts with '_' itself, so a typo of a
// public name never suggests a private one. Each name appears once, at its first place along the
// MRO.
std::vector<std::string> ClassInfo::member_names(std::string_view name) const {
  const bool own_too = name.starts_with('_');
  std::vector<std::string> out;
  const auto add = [&](const std::string& member) {
    if (member.starts_with('_') && !own_too) return;
    if (std::find(out.begin(), out.end(), member) == out.end()) out.push_back(member);
  };
  for (const ClassInfo* c : mro()) {
    for (const auto& p : c->properties_) add(p.name);
    for (const auto& m : c->methods_) add(m.name);
    for (const auto& a : c->attributes_) add(a.first);
  }
  return out;
}

// Property names in MRO order; a name redefined in a derived class is listed once, at the derived
// class's place.
std::vector<std::string> ClassInfo::property_names() const {
  std::vector<std::string> out;
  for (const ClassInfo* c : mro())
    for (const auto& p : c->properties_) {
      bool seen = false;
      for (const auto& n : out) seen = seen || n == p.name;
      if (!seen) out.push_back(p.name);
    }
  return out;
}

// ---------------------------------------------------------------------------------------------------
// Class objects, functions, bound methods

namespace {
// Meta classes are made on first use by name and never freed, so returned references stay valid
// for the program's life. The mutex guards the map against concurrent first uses.
const ClassInfo& meta_info(const char* name) {
  static std::mutex mutex;
  static std::unordered_map<std::string, std::unique_ptr<ClassInfo>> infos;
  std::lock_guard lock(mutex);
  auto& slot = infos[name];
  if (!slot) slot = std::make_unique<ClassInfo>(name);
  return *slot;
}
}  // namespace

const ClassInfo& ClassObject::class_info() const {
  // Enumerations report EnumType as their class, other classes report type.
  return meta_info(info_->is_enum ? "EnumType" : "type");
}

std::string ClassObject::repr() const {
  return std::string(info_->is_enum ? "<enum '" : "<class '") + info_->name() + "'>";
}

// Class objects are equal when they describe the same ClassInfo, compared by address.
bool ClassObject::equals(const Object& other) const {
  auto* o = dynamic_cast<const ClassObject*>(&other);
  return o && o->info_ == info_;
}

// A class object reaches only class attributes (enum members among them) and __name__, not
// properties or methods.
Value ClassObject::get_attr(const std::string& name) {
  if (const Value* a = info_->find_attribute(name)) return *a;
  if (name == "__name__") return Value(info_->name());
  // Of an enumeration, its members (`FrictionType.Pinnd`).
  std::vector<std::string> known;
  for (const ClassInfo* c : info_->mro())
    for (const auto& [attribute, value] : c->own_attributes()) known.push_back(attribute);
  throw AttributeError("type object '" + info_->name() + "' has no attribute '" + name + "'" +
                       did_you_mean_hint(name, known));
}

Value ClassObject::call(const Args& args) {
  return info_->construct(args);
}

// One ClassObject per ClassInfo, kept for the program's life, so every lookup of a class gives the
// same object.
Value class_value(const ClassInfo& info) {
  static std::mutex mutex;
  static std::unordered_map<const ClassInfo*, std::shared_ptr<ClassObject>> objects;
  std::lock_guard lock(mutex);
  auto& slot = objects[&info];
  if (!slot) slot = std::make_shared<ClassObject>(info);
  return Value(slot);
}

Function::Function(std::string name, ParamList params, std::function<Value(const BoundArgs&)> fn)
    : name_(std::move(name)), params_(std::move(params)), fn_(std::move(fn)) {}

const ClassInfo& Function::class_info() const {
  return meta_info("function");
}

Value Function::call(const Args& args) {
  // Functions registered under a dotted name report their last part, as Python does.
  const auto dot = name_.rfind('.');
  // For example, a function registered as "a.b.f" reports errors as "f() ...".
  const std::string short_name = dot == std::string::npos ? name_ : name_.substr(dot + 1);
  return fn_(bind_args(short_name, params_, args));
}

Value make_function(std::string name, ParamList params, std::function<Value(const BoundArgs&)> fn) {
  return Value(std::make_shared<Function>(std::move(name), std::move(params), std::move(fn)));
}

const ClassInfo& BoundMethod::class_info() const {
  return meta_info("method");
}

std::string BoundMethod::repr() const {
  return "<bound method " + self_->class_name() + "." + method_->name + ">";
}

// Binds under the bare method name, so errors read "name() takes ..." without the class.
Value BoundMethod::call(const Args& args) {
  return method_->call(*self_, bind_args(method_->name, method_->params, args));
}

// Only these eight names have meta classes; any other name is a KeyError carrying the name's repr.
const ClassInfo& builtin_type(const std::string& name) {
  static const char* const known[] = {"str",   "float", "int",  "bool",
                                      "tuple", "list",  "dict", "NoneType"};
  for (const char* k : known)
    if (name == k) return meta_info(k);
  throw KeyError(repr_str(name));
}

// ---------------------------------------------------------------------------------------------------
// Records

std::string Record::repr() const {
  // Only fields marked in_text_and_equality appear, in record_fields order, each read through its
  // property getter: fields a and b give "C(a=1, b='x')".
  const ClassInfo& info = class_info();
  std::string out = info.name() + "(";
  bool first = true;
  for (const auto& f : info.record_fields) {
    if (!f.in_text_and_equality) continue;
    if (!first) out += ", ";
    first = false;
    out += f.name + "=" + velm::repr(get_field(f.name));
  }
  return out + ")";
}

bool Record::equals(const Object& other) const {
  // Records of different classes are never equal, since class infos are compared by address; the
  // static_cast below relies on this check.
  if (&other.class_info() != &class_info()) return false;
  const auto& o = static_cast<const Record&>(other);
  for (const auto& f : class_info().record_fields) {
    if (!f.in_text_and_equality) continue;
    if (get_field(f.name) != o.get_field(f.name)) return false;
  }
  return true;
}

// All fields, including those left out of text and equality.
std::vector<std::string> Record::field_names() const {
  std::vector<std::string> out;
  for (const auto& f : class_info().record_fields) out.push_back(f.name);
  return out;
}

// Fields are read through the class's properties, so a field name without a property is refused as
// a missing attribute.
Value Record::get_field(const std::string& name) const {
  const PropertyInfo* p = class_info().find_property(name);
  if (!p) throw no_attribute(class_info(), name);
  // Field getters read only; the const_cast lets them share the property table with scripts.
  return p->get(const_cast<Record&>(*this));
}

// Goes through set_attr, so a field without a setter is refused like any read-only property.
void Record::set_field(const std::string& name, const Value& value) {
  set_attr(name, value);
}

// ---------------------------------------------------------------------------------------------------
// Enumerations

const ClassInfo& make_enum_info(std::string name,
                                const std::vector<std::pair<std::string, int64_t>>& members) {
  // Every call makes a new ClassInfo, even for a name made before; callers keep the reference in a
  // static so that each enumeration is made once. The infos live in this vector for the program's
  // life, and each member holds a pointer back to its info.
  static std::mutex mutex;
  static std::vector<std::unique_ptr<ClassInfo>> enums;
  std::lock_guard lock(mutex);
  auto info = std::make_unique<ClassInfo>(std::move(name));
  info->is_enum = true;
  for (const auto& [member, value] : members)
    info->add_attribute(member, Value(std::make_shared<EnumMember>(info.get(), member, value)));
  enums.push_back(std::move(info));
  return *enums.back();
}

// Searches the class's own attributes in order for the member with that number, skipping those
// that are not EnumMember objects. No match is a ValueError such as "3 is not a valid
// FrictionType".
Value enum_member(const ClassInfo& info, int64_t value) {
  for (const auto& [name, v] : info.own_attributes()) {
    if (!v.is_object()) continue;
    const auto* m = fast_dynamic_cast<const EnumMember>(v.as_object().get());
    if (m && m->value() == value) return v;
  }
  throw ValueError(std::to_string(value) + " is not a valid " + info.name());
}

// ---------------------------------------------------------------------------------------------------
// Conversions

void throw_conversion_error(const std::string& expected, const Value& got,
                            const std::string& what) {
  // Reads "<what> should be <expected>, got <type> <repr>".
  throw TypeError(what + " should be " + expected + ", got " + got.type_name() + " " + repr(got));
}

// For classes deriving from Node, a string given where a node was expected gets a hint to index s
// with it. Every other case falls through to the plain message, which throws.
void throw_conversion_error(const ClassInfo& expected, const Value& got, const std::string& what) {
  const std::vector<const ClassInfo*> classes = expected.mro();
  const bool node = std::any_of(classes.begin(), classes.end(),
                                [](const ClassInfo* c) { return c->name() == "Node"; });
  if (!node || !got.is_str()) throw_conversion_error(expected.name(), got, what);
  throw TypeError(what + " should be " + expected.name() + ", got " + got.type_name() + " " +
                  repr(got) + hint_line("write s[" + repr(got) + "] for the node of that name"));
}

bool Convert<bool>::from(const Value& v, const std::string& what) {
  if (!v.is_bool()) throw_conversion_error("bool", v, what);
  return v.as_bool();
}

int64_t Convert<int64_t>::from(const Value& v, const std::string& what) {
  if (!v.is_int()) throw_conversion_error("int", v, what);
  return v.as_int();
}

int Convert<int>::from(const Value& v, const std::string& what) {
  if (!v.is_int()) throw_conversion_error("int", v, what);
  const int64_t i = v.as_int();
  // Values outside the 32-bit range are a ValueError rather than being truncated.
  if (i < INT32_MIN || i > INT32_MAX) throw ValueError(what + " out of range: " + repr(v));
  return static_cast<int>(i);
}

double Convert<double>::from(const Value& v, const std::string& what) {
  // Any number passes, read as a real.
  if (!v.is_number()) throw_conversion_error("float", v, what);
  return v.as_real();
}

Num Convert<Num>::from(const Value& v, const std::string& what) {
  if (!v.is_number()) throw_conversion_error("a number", v, what);
  return v.as_num();
}

std::string Convert<std::string>::from(const Value& v, const std::string& what) {
  if (!v.is_str()) throw_conversion_error("str", v, what);
  return v.as_str();
}

}  // namespace velm
