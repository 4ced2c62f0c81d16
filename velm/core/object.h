// Objects and their reflection: what a model script and property access by name can see of a C++
// class.
//
// Every script-visible C++ class derives from Object and answers class_info(), a ClassInfo that
// lists its constructor, properties, methods and class attributes by name. ClassBuilder declares
// each member once from its C++ getter and setter and converts to and from Value:
//
//   const ClassInfo& Widget::static_class_info() {
//     static const ClassInfo info = ClassBuilder<Widget>("Widget")
//         .constructor({{"size", 1}}, [](const BoundArgs& a) {
//           return std::make_shared<Widget>(a.get<Num>("size"));
//         })
//         .property("size", &Widget::size, &Widget::set_size)
//         .build();
//     return info;
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "velm/core/errors.h"
#include "velm/core/value.h"

namespace velm {

class ClassInfo;

// ---------------------------------------------------------------------------------------------------
// Call arguments and their binding to declared parameters.

struct Args {
  ValueList positional;
  std::vector<std::pair<std::string, Value>> keywords;
};

// A declared parameter. Without a default the parameter is required; Param::optional(name) declares
// one that may be left out and is then "absent" (BoundArgs::given is false), which is told apart
// from None.
struct Param {
  std::string name;
  std::optional<Value> default_value;
  bool absent_allowed = false;

  Param(const char* n) : name(n) {}
  Param(std::string n) : name(std::move(n)) {}
  Param(std::string n, Value d) : name(std::move(n)), default_value(std::move(d)) {}
  static Param optional(std::string n) {
    Param p(std::move(n));
    p.absent_allowed = true;
    return p;
  }
};

struct ParamList {
  std::vector<Param> params;
  bool extra_keywords = false;  // accepts keywords beyond the declared ones (**kwargs)

  ParamList() = default;
  ParamList(std::initializer_list<Param> p) : params(p) {}
  ParamList(std::vector<Param> p, bool extra = false)
      : params(std::move(p)), extra_keywords(extra) {}
};

template <class T>
struct Convert;

// Arguments bound to a ParamList, read by parameter name, so that a reordered or added parameter
// cannot shift a meaning. A name the parameter list does not declare is a programming error
// (std::logic_error).
class BoundArgs {
 public:
  // Whether the argument was given (or has a default); false only for a Param::optional left out.
  bool given(std::string_view name) const { return slot(name).has_value(); }
  // The value; TypeError naming the parameter when it was left out.
  const Value& operator[](std::string_view name) const;
  // The value converted to T; a TypeError names the parameter.
  template <class T>
  T get(std::string_view name) const {
    return Convert<T>::from(operator[](name), std::string(name));
  }
  template <class T>
  std::optional<T> get_if_given(std::string_view name) const {
    if (!given(name)) return std::nullopt;
    return get<T>(name);
  }
  // The value converted to T; none where the argument was left out or is None.
  template <class T>
  std::optional<T> get_unless_none(std::string_view name) const {
    if (!given(name)) return std::nullopt;
    return get<std::optional<T>>(name);
  }

  // The declared parameters (none for arguments bound to nothing).
  const ParamList& params() const;
  // Keywords beyond the declared ones (**kwargs), in the order given.
  const std::vector<std::pair<std::string, Value>>& extra() const { return extra_; }

 private:
  friend BoundArgs bind_args(const std::string&, const ParamList&, const Args&);
  const std::optional<Value>& slot(std::string_view name) const;

  std::vector<std::optional<Value>> slots_;  // one per declared parameter, in declaration order
  std::vector<std::pair<std::string, Value>> extra_;
  const ParamList* params_ = nullptr;
};

// Binds arguments as Python does; raises TypeError with Python's texts ("f() got an unexpected
// keyword argument 'x'", "f() missing 1 required positional argument: 'a'", ...).
BoundArgs bind_args(const std::string& callable_name, const ParamList& params, const Args& args);

// ---------------------------------------------------------------------------------------------------
// Objects.

class Object : public std::enable_shared_from_this<Object> {
 public:
  virtual ~Object() = default;

  virtual const ClassInfo& class_info() const = 0;
  virtual std::string repr() const;
  virtual std::string str() const { return repr(); }
  virtual bool equals(const Object& other) const { return this == &other; }
  virtual bool is_node() const { return false; }

  // Attribute protocol; the defaults go through class_info(): properties, then methods (bound),
  // then class attributes. Unknown names raise AttributeError.
  virtual Value get_attr(const std::string& name);
  virtual void set_attr(const std::string& name, const Value& value);
  virtual Value call(const Args& args);
  virtual Value get_item(const Value& key);
  virtual void set_item(const Value& key, const Value& value);
  // The names get_item answers by, where it answers names (a scene's nodes); none by default. A
  // script that writes a name bare is told the item of that name.
  virtual std::vector<std::string> item_names() const { return {}; }

  std::string class_name() const;
};

// Property access by name, including the indexed form "friction_force_factor[2]".
Value get_property(Object& obj, const std::string& name);
void set_property(Object& obj, const std::string& name, const Value& value);

// A property name split as get_property splits it: "v[1]" into "v" and 1; AttributeError for a
// name with brackets that hold no integer.
struct IndexedName {
  std::string name;
  std::optional<int64_t> index;
};
IndexedName split_index(const std::string& text);
// The entry of a list or tuple property at `index` (negative from the end); out of range fails
// with Python's text for a read ("tuple index out of range") or for a store ("list assignment
// index out of range").
size_t checked_index(const Value& sequence, int64_t index, bool store);

// ---------------------------------------------------------------------------------------------------
// Class descriptions.

struct PropertyInfo {
  std::string name;
  std::function<Value(Object&)> get;
  std::function<void(Object&, const Value&)> set;  // empty for a read-only property
};

struct MethodInfo {
  std::string name;
  ParamList params;
  std::function<Value(Object&, const BoundArgs&)> call;
};

// A field of a record: written in its text form and compared for equality unless it is left out.
struct RecordField {
  std::string name;
  bool in_text_and_equality = true;
};

class ClassInfo {
 public:
  explicit ClassInfo(std::string name, std::vector<const ClassInfo*> bases = {});

  const std::string& name() const { return name_; }
  const std::vector<const ClassInfo*>& bases() const { return bases_; }
  // This class, then its bases depth first, left to right, each once.
  std::vector<const ClassInfo*> mro() const;
  bool is_subclass_of(const ClassInfo& other) const;

  // Constructor: empty when scripts cannot build the class.
  ParamList constructor_params;
  std::function<Value(const BoundArgs&)> constructor;
  Value construct(const Args& args) const;

  bool is_enum = false;

  void add_property(PropertyInfo p);
  // What a script does instead of assigning the read-only property `name`: the hint that the
  // refusal of an assignment ends with ("set it with update_connections(...)").
  void add_how_to_set(std::string name, std::string hint);
  // The hint of `name` along the MRO, or null.
  const std::string* how_to_set(const std::string& name) const;
  void add_method(MethodInfo m);
  void add_attribute(std::string name, Value v);

  // Own members, in declaration order.
  const std::vector<PropertyInfo>& own_properties() const { return properties_; }
  const std::vector<MethodInfo>& own_methods() const { return methods_; }
  const std::vector<std::pair<std::string, Value>>& own_attributes() const { return attributes_; }

  // Lookups along the MRO.
  const PropertyInfo* find_property(const std::string& name) const;
  const MethodInfo* find_method(const std::string& name) const;
  const Value* find_attribute(const std::string& name) const;
  // Names of all properties along the MRO, most derived first, each once.
  std::vector<std::string> property_names() const;
  // Names of all members (properties, methods, attributes) along the MRO, each once: those a
  // refused attribute name is compared with. Names that begin with '_' are the system's own and
  // stand in the list only for a `name` that begins with '_' too.
  std::vector<std::string> member_names(std::string_view name) const;

  // Record fields in order, when the class is a record (empty otherwise).
  std::vector<RecordField> record_fields;

 private:
  std::string name_;
  std::vector<const ClassInfo*> bases_;
  // The bases depth first, left to right, each once: the order after this class, worked out at
  // construction (a class's bases are fixed then). Without this class itself, whose description
  // may be moved to its place after it is built.
  std::vector<const ClassInfo*> ancestors_;
  std::vector<PropertyInfo> properties_;
  std::vector<MethodInfo> methods_;
  std::vector<std::pair<std::string, Value>> attributes_;
  std::vector<std::pair<std::string, std::string>> how_to_set_;  // property name, hint
};

// The object standing for a class in scripts: calling it constructs, its attributes are the class
// attributes (enumeration members, static functions).
class ClassObject : public Object {
 public:
  explicit ClassObject(const ClassInfo& info) : info_(&info) {}
  const ClassInfo& class_info() const override;
  const ClassInfo& described() const { return *info_; }
  std::string repr() const override;
  bool equals(const Object& other) const override;
  Value get_attr(const std::string& name) override;
  Value call(const Args& args) override;

 private:
  const ClassInfo* info_;
};

// The class object of a ClassInfo (one per class).
Value class_value(const ClassInfo& info);

// A free function known to scripts.
class Function : public Object {
 public:
  Function(std::string name, ParamList params, std::function<Value(const BoundArgs&)> fn);
  const ClassInfo& class_info() const override;
  std::string repr() const override { return "<function " + name_ + ">"; }
  Value call(const Args& args) override;
  const std::string& name() const { return name_; }
  const ParamList& params() const { return params_; }

 private:
  std::string name_;
  ParamList params_;
  std::function<Value(const BoundArgs&)> fn_;
};

Value make_function(std::string name, ParamList params, std::function<Value(const BoundArgs&)> fn);

class BoundMethod : public Object {
 public:
  BoundMethod(ObjectPtr self, const MethodInfo* method) : self_(std::move(self)), method_(method) {}
  const ClassInfo& class_info() const override;
  std::string repr() const override;
  Value call(const Args& args) override;

 private:
  ObjectPtr self_;
  const MethodInfo* method_;
};

// A member of a script-visible enumeration; equal only to itself.
class EnumMember : public Object {
 public:
  EnumMember(const ClassInfo* enum_class, std::string name, int64_t value)
      : enum_class_(enum_class), name_(std::move(name)), value_(value) {}
  const ClassInfo& class_info() const override { return *enum_class_; }
  std::string repr() const override { return enum_class_->name() + "." + name_; }
  const std::string& name() const { return name_; }
  int64_t value() const { return value_; }

 private:
  const ClassInfo* enum_class_;
  std::string name_;
  int64_t value_;
};

// The type objects str, float, int, bool, tuple, list, dict and NoneType (for documentation records
// and type messages); outside the runtime-module registry.
const ClassInfo& builtin_type(const std::string& name);

// ---------------------------------------------------------------------------------------------------
// Records: plain value records whose fields are listed in their ClassInfo.

class Record : public Object {
 public:
  // "Name(field=value, ...)" over the fields in the text form.
  std::string repr() const override;
  // Same class, compared fields pairwise equal.
  bool equals(const Object& other) const override;
  // Field names in order, left-out fields included.
  std::vector<std::string> field_names() const;
  Value get_field(const std::string& name) const;
  void set_field(const std::string& name, const Value& value);
};

// ---------------------------------------------------------------------------------------------------
// Enumerations: specialise EnumTraits<E> with info() returning the enum's ClassInfo (built with
// make_enum_info) to convert E to and from Value.

template <class E>
struct EnumTraits;

// Creates the ClassInfo of an enumeration, with its members as class attributes; the info lives as
// long as the program. Call once per enumeration, e.g. from a function-local static.
const ClassInfo& make_enum_info(std::string name,
                                const std::vector<std::pair<std::string, int64_t>>& members);
// The member object of an enumeration with that value.
Value enum_member(const ClassInfo& info, int64_t value);

// ---------------------------------------------------------------------------------------------------
// Conversions between C++ types and Value.

[[noreturn]] void throw_conversion_error(const std::string& expected, const Value& got,
                                         const std::string& what);
// The same for an object of class `expected`; a text where a node is expected is most often the
// node's name, and the hint says how to give the node.
[[noreturn]] void throw_conversion_error(const ClassInfo& expected, const Value& got,
                                         const std::string& what);

template <class T>
struct Convert {
  static_assert(sizeof(T) == 0, "no conversion between this type and Value");
};

template <>
struct Convert<Value> {
  static Value to(const Value& v) { return v; }
  static Value from(const Value& v, const std::string&) { return v; }
};
template <>
struct Convert<bool> {
  static Value to(bool v) { return Value(v); }
  static bool from(const Value& v, const std::string& what);
};
template <>
struct Convert<int64_t> {
  static Value to(int64_t v) { return Value(v); }
  static int64_t from(const Value& v, const std::string& what);
};
template <>
struct Convert<int> {
  static Value to(int v) { return Value(v); }
  static int from(const Value& v, const std::string& what);
};
template <>
struct Convert<double> {
  static Value to(double v) { return Value(v); }
  static double from(const Value& v, const std::string& what);
};
template <>
struct Convert<Num> {
  static Value to(const Num& v) { return Value(v); }
  static Num from(const Value& v, const std::string& what);
};
template <>
struct Convert<std::string> {
  static Value to(const std::string& v) { return Value(v); }
  static std::string from(const Value& v, const std::string& what);
};
template <class T>
struct Convert<std::optional<T>> {
  static Value to(const std::optional<T>& v) { return v ? Convert<T>::to(*v) : Value(); }
  static std::optional<T> from(const Value& v, const std::string& what) {
    if (v.is_none()) return std::nullopt;
    return Convert<T>::from(v, what);
  }
};
template <class T>
struct Convert<std::vector<T>> {
  static Value to(const std::vector<T>& v) {
    ValueList out;
    out.reserve(v.size());
    for (const auto& e : v) out.push_back(Convert<T>::to(e));
    return Value::list(std::move(out));
  }
  static std::vector<T> from(const Value& v, const std::string& what) {
    if (!v.is_sequence()) throw_conversion_error("list or tuple", v, what);
    std::vector<T> out;
    out.reserve(v.items().size());
    for (const auto& e : v.items()) out.push_back(Convert<T>::from(e, what));
    return out;
  }
};
template <class T>
struct Convert<std::shared_ptr<T>> {
  static_assert(std::is_base_of_v<Object, T>);
  static Value to(const std::shared_ptr<T>& v) { return v ? Value(v) : Value(); }
  static std::shared_ptr<T> from(const Value& v, const std::string& what) {
    if (v.is_none()) return nullptr;
    auto p = v.as<T>();
    if (!p) throw_conversion_error(T::static_class_info(), v, what);
    return p;
  }
};
template <class E>
requires std::is_enum_v<E>
struct Convert<E> {
  static Value to(E e) { return enum_member(EnumTraits<E>::info(), static_cast<int64_t>(e)); }
  static E from(const Value& v, const std::string& what) {
    auto m = v.as<EnumMember>();
    if (!m || &m->class_info() != &EnumTraits<E>::info())
      throw_conversion_error(EnumTraits<E>::info().name(), v, what);
    return static_cast<E>(m->value());
  }
};

template <class T>
Value to_value(const T& v) {
  return Convert<T>::to(v);
}
template <class T>
T from_value(const Value& v, const std::string& what = "value") {
  return Convert<T>::from(v, what);
}

// ---------------------------------------------------------------------------------------------------
// The typed builder of a ClassInfo.

template <class T>
class ClassBuilder {
 public:
  explicit ClassBuilder(std::string name, std::vector<const ClassInfo*> bases = {})
      : info_(std::move(name), std::move(bases)) {}

  ClassBuilder& constructor(ParamList params,
                            std::function<std::shared_ptr<T>(const BoundArgs&)> fn) {
    info_.constructor_params = std::move(params);
    info_.constructor = [fn = std::move(fn)](const BoundArgs& a) { return Value(fn(a)); };
    return *this;
  }

  // A property from a getter and an optional setter (member functions of T).
  template <class V>
  ClassBuilder& property(std::string name, V (T::*getter)() const) {
    using R = std::decay_t<V>;
    info_.add_property(
        {name, [getter](Object& o) { return to_value<R>((self(o).*getter)()); }, {}});
    return *this;
  }
  template <class V, class S>
  ClassBuilder& property(std::string name, V (T::*getter)() const, void (T::*setter)(S)) {
    using R = std::decay_t<V>;
    using A = std::decay_t<S>;
    info_.add_property(
        {name, [getter](Object& o) { return to_value<R>((self(o).*getter)()); },
         [setter, name](Object& o, const Value& v) { (self(o).*setter)(from_value<A>(v, name)); }});
    return *this;
  }
  // A property from callables on T.
  ClassBuilder& property_fn(std::string name, std::function<Value(T&)> get,
                            std::function<void(T&, const Value&)> set = {}) {
    PropertyInfo p{name, [get](Object& o) { return get(self(o)); }, {}};
    if (set) p.set = [set](Object& o, const Value& v) { set(self(o), v); };
    info_.add_property(std::move(p));
    return *this;
  }
  // The hint that a refused assignment of the read-only property `name` ends with.
  ClassBuilder& how_to_set(std::string name, std::string hint) {
    info_.add_how_to_set(std::move(name), std::move(hint));
    return *this;
  }
  // A read-write property over a data member.
  template <class V>
  ClassBuilder& field(std::string name, V T::*member) {
    info_.add_property(
        {name, [member](Object& o) { return to_value<V>(self(o).*member); },
         [member, name](Object& o, const Value& v) { self(o).*member = from_value<V>(v, name); }});
    return *this;
  }
  // A record field: a read-write property that is also listed in record_fields.
  template <class V>
  ClassBuilder& record_field(std::string name, V T::*member, bool in_text_and_equality = true) {
    field(name, member);
    info_.record_fields.push_back({name, in_text_and_equality});
    return *this;
  }

  // A record field whose values `check(value, name)` must accept: it raises to refuse one before
  // the field changes, at construction too (which goes through the field's setter).
  template <class V, class Check>
  ClassBuilder& checked_record_field(std::string name, V T::*member, Check check) {
    info_.add_property({name, [member](Object& o) { return to_value<V>(self(o).*member); },
                        [member, name, check](Object& o, const Value& v) {
                          V value = from_value<V>(v, name);
                          check(value, name);
                          self(o).*member = std::move(value);
                        }});
    info_.record_fields.push_back({name, true});
    return *this;
  }

  // A constructor over the record fields declared so far: each field by position, in field order,
  // or by name; a field left out takes its value in a default-built T, or must be given when
  // `with_defaults` is false. Values go through the fields' setters, so a value of the wrong kind
  // is refused with a TypeError naming the field and nothing is built.
  ClassBuilder& record_constructor(bool with_defaults = true) {
    static_assert(std::is_base_of_v<Record, T> && std::is_default_constructible_v<T>);
    T defaults;
    ParamList params;
    for (const RecordField& f : info_.record_fields) {
      if (with_defaults)
        params.params.emplace_back(f.name, info_.find_property(f.name)->get(defaults));
      else
        params.params.emplace_back(f.name);
    }
    return constructor(std::move(params), [](const BoundArgs& a) {
      auto record = std::make_shared<T>();
      for (const Param& p : a.params().params) record->set_field(p.name, a[p.name]);
      return record;
    });
  }

  ClassBuilder& method(std::string name, ParamList params,
                       std::function<Value(T&, const BoundArgs&)> fn) {
    info_.add_method({name, std::move(params), [fn = std::move(fn)](Object& o, const BoundArgs& a) {
                        return fn(self(o), a);
                      }});
    return *this;
  }
  // A function reachable through the class (and its instances) without binding.
  ClassBuilder& static_method(std::string name, ParamList params,
                              std::function<Value(const BoundArgs&)> fn) {
    info_.add_attribute(name,
                        make_function(info_.name() + "." + name, std::move(params), std::move(fn)));
    return *this;
  }
  ClassBuilder& attribute(std::string name, Value v) {
    info_.add_attribute(std::move(name), std::move(v));
    return *this;
  }

  ClassInfo build() { return std::move(info_); }

 private:
  static T& self(Object& o) {
    auto* p = fast_dynamic_cast<T>(&o);
    if (!p) throw TypeError("member called on an object of another class");
    return *p;
  }
  ClassInfo info_;
};

}  // namespace velm
