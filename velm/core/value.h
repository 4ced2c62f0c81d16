// Value: the one dynamic value of the host, used at the script boundary, in documents (YAML,
// settings mappings) and in property access by name.
//
// A Value is None, a bool, an int, a real, a text (UTF-8), a tuple, a list, a dict (insertion
// ordered) or an object (a node, a registered record, an enumeration member, a class, a function or
// a bound method). Containers have value semantics in C++: copying a Value copies its entries
// (objects are shared).
//
//   Value v = Value::list({1, 2.0, "a", Value()});
//   repr(v) == "[1, 2.0, 'a', None]"
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "velm/core/num.h"

namespace velm {

// What dynamic_cast<T*>(p) gives, found without a search of the class tree where the object's
// class is exactly T: the whole object, which dynamic_cast<void*> reaches through every base, a
// virtual one too (a node kind's Node), is then the T itself. A property read or written by name
// on a node of its own class, an enumeration's member taken from a value, take this path. Every
// other cast searches as dynamic_cast does: a result remembered per class would not hold while an
// object is being built, when its class is that of the constructor running and its virtual bases
// lie where the whole class puts them.
template <class T, class From>
T* fast_dynamic_cast(From* p) {
  static_assert(std::is_polymorphic_v<From>);
  if (!p) return nullptr;
  if (typeid(*p) == typeid(T)) {
    using Whole = std::conditional_t<std::is_const_v<From>, const void, void>;
    return static_cast<T*>(dynamic_cast<Whole*>(p));
  }
  return dynamic_cast<T*>(p);
}

class Object;
using ObjectPtr = std::shared_ptr<Object>;

class Value;
using ValueList = std::vector<Value>;
using DictItems = std::vector<std::pair<Value, Value>>;

struct Tuple {
  ValueList items;
  bool operator==(const Tuple&) const = default;
};
struct List {
  ValueList items;
  bool operator==(const List&) const = default;
};
// An insertion-ordered mapping; keys are compared with Python's equality.
struct Dict {
  DictItems items;

  // The value under key, or nullptr.
  const Value* find(const Value& key) const;
  Value* find(const Value& key);
  // Sets key to value, keeping the position of an existing key.
  void set(const Value& key, Value value);
  bool contains(const Value& key) const { return find(key) != nullptr; }
  bool erase(const Value& key);
  size_t size() const;
  bool operator==(const Dict& other) const;  // same keys with equal values, order ignored
};

class Value {
 public:
  enum class Kind { None, Bool, Int, Real, Str, Tuple, List, Dict, Object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(static_cast<int64_t>(i)) {}
  Value(long i) : v_(static_cast<int64_t>(i)) {}
  Value(long long i) : v_(static_cast<int64_t>(i)) {}
  Value(unsigned i) : v_(static_cast<int64_t>(i)) {}
  Value(unsigned long i) : v_(static_cast<int64_t>(i)) {}
  Value(double d) : v_(d) {}
  Value(const Num& n);
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Tuple t) : v_(std::move(t)) {}
  Value(List l) : v_(std::move(l)) {}
  Value(Dict d) : v_(std::move(d)) {}
  Value(ObjectPtr o);
  template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T>>>
  Value(std::shared_ptr<T> o) : Value(std::static_pointer_cast<Object>(std::move(o))) {}

  static Value tuple(ValueList items) { return Value(Tuple{std::move(items)}); }
  static Value list(ValueList items) { return Value(List{std::move(items)}); }
  static Value dict(DictItems items = {}) { return Value(Dict{std::move(items)}); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_none() const { return kind() == Kind::None; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_int() const { return kind() == Kind::Int; }
  bool is_real() const { return kind() == Kind::Real; }
  // An int or a real (not a bool).
  bool is_number() const { return is_int() || is_real(); }
  bool is_str() const { return kind() == Kind::Str; }
  bool is_tuple() const { return kind() == Kind::Tuple; }
  bool is_list() const { return kind() == Kind::List; }
  // A tuple or a list.
  bool is_sequence() const { return is_tuple() || is_list(); }
  bool is_dict() const { return kind() == Kind::Dict; }
  bool is_object() const { return kind() == Kind::Object; }
  bool is_node() const;

  // Accessors; each raises TypeError when the value is of another kind.
  bool as_bool() const;
  int64_t as_int() const;
  // An int, a real or a bool as a real.
  double as_real() const;
  // An int or a real, keeping its kind.
  Num as_num() const;
  const std::string& as_str() const;
  // The entries of a tuple or a list.
  const ValueList& items() const;
  ValueList& items();
  const Dict& as_dict() const;
  Dict& as_dict();
  const ObjectPtr& as_object() const;
  // The object as T, or nullptr when it is not an object or not a T.
  template <class T>
  std::shared_ptr<T> as() const {
    if (!is_object()) return nullptr;
    const ObjectPtr& object = std::get<ObjectPtr>(v_);
    T* p = fast_dynamic_cast<T>(object.get());
    if (!p) return nullptr;
    return std::shared_ptr<T>(object, p);
  }

  // Python's type name: "NoneType", "bool", "int", "float", "str", "tuple", "list", "dict" or the
  // class name of an object.
  std::string type_name() const;

  // Python's ==: 1 == 1.0 == True, containers entry by entry, objects through Object::equals.
  friend bool operator==(const Value& a, const Value& b);
  friend bool operator!=(const Value& a, const Value& b) { return !(a == b); }

 private:
  std::variant<std::monostate, bool, int64_t, double, std::string, Tuple, List, Dict, ObjectPtr> v_;
};

// Defined once Value is complete: clang instantiates the vector's members at their first use.
inline size_t Dict::size() const {
  return items.size();
}

// The truth value as Python gives it: None, False, 0, 0.0, "" and empty containers are false.
bool truthy(const Value& v);

// A hash that agrees with ==: equal values hash alike (1, 1.0 and True included). Meant for the
// keys of a dict: containers hash by their entries, and all objects hash alike.
size_t hash_value(const Value& v);

// Python's repr() and str() of a value.
std::string repr(const Value& v);
std::string str(const Value& v);

}  // namespace velm
