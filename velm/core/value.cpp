/*
 * Implements the dynamic Value and its Python-like behaviour: checked accessors, equality across
 * numeric kinds, truthiness, hashing, and repr/str. Each accessor checks the kind and throws
 * TypeError through one helper. Equality, hash_value and Dict work together. Dict finds keys by a
 * linear scan with ==, and hash_value is built so that values that compare equal hash alike, so
 * callers can bucket keys by hash and confirm with ==.
 */
#include "velm/core/value.h"

#include <functional>

#include "velm/core/errors.h"
#include "velm/core/object.h"
#include "velm/core/text.h"

namespace velm {

Value::Value(const Num& n) {
  // A Num holding an integer becomes Kind::Int and any other Num becomes Kind::Real, so 2 stays an
  // int and 2.5 a float.
  if (n.is_int())
    v_ = n.as_int();
  else
    v_ = n.value();
}

Value::Value(ObjectPtr o) {
  // A null pointer leaves the Value None, so Kind::Object always holds a pointer that is_node,
  // type_name and operator== dereference without checking.
  if (o) v_ = std::move(o);
}

bool Value::is_node() const {
  return is_object() && std::get<ObjectPtr>(v_)->is_node();
}

namespace {
[[noreturn]] void wrong_kind(const char* expected, const Value& v) {
  throw TypeError(std::string("expected ") + expected + ", got " + v.type_name());
}
}  // namespace

bool Value::as_bool() const {
  if (!is_bool()) wrong_kind("bool", *this);
  return std::get<bool>(v_);
}

int64_t Value::as_int() const {
  if (is_int()) return std::get<int64_t>(v_);
  // A bool reads as 1 or 0, as in Python, but a real is refused rather than truncated.
  if (is_bool()) return std::get<bool>(v_) ? 1 : 0;
  wrong_kind("int", *this);
}

double Value::as_real() const {
  switch (kind()) {
    case Kind::Real:
      return std::get<double>(v_);
    case Kind::Int:
      return static_cast<double>(std::get<int64_t>(v_));
    case Kind::Bool:
      return std::get<bool>(v_) ? 1.0 : 0.0;
    default:
      wrong_kind("float", *this);
  }
}

Num Value::as_num() const {
  // Unlike as_int and as_real, a bool is refused here.
  if (is_int()) return Num(static_cast<long long>(std::get<int64_t>(v_)));
  if (is_real()) return Num(std::get<double>(v_));
  wrong_kind("int or float", *this);
}

const std::string& Value::as_str() const {
  if (!is_str()) wrong_kind("str", *this);
  return std::get<std::string>(v_);
}

const ValueList& Value::items() const {
  if (is_tuple()) return std::get<Tuple>(v_).items;
  if (is_list()) return std::get<List>(v_).items;
  wrong_kind("list or tuple", *this);
}

ValueList& Value::items() {
  // The mutable form lets entries be appended in place, as the YAML builder does while it fills a
  // list.
  if (is_tuple()) return std::get<Tuple>(v_).items;
  if (is_list()) return std::get<List>(v_).items;
  wrong_kind("list or tuple", *this);
}

const Dict& Value::as_dict() const {
  if (!is_dict()) wrong_kind("dict", *this);
  return std::get<Dict>(v_);
}

Dict& Value::as_dict() {
  if (!is_dict()) wrong_kind("dict", *this);
  return std::get<Dict>(v_);
}

const ObjectPtr& Value::as_object() const {
  if (!is_object()) wrong_kind("object", *this);
  return std::get<ObjectPtr>(v_);
}

std::string Value::type_name() const {
  switch (kind()) {
    case Kind::None:
      return "NoneType";
    case Kind::Bool:
      return "bool";
    case Kind::Int:
      return "int";
    case Kind::Real:
      return "float";
    case Kind::Str:
      return "str";
    case Kind::Tuple:
      return "tuple";
    case Kind::List:
      return "list";
    case Kind::Dict:
      return "dict";
    case Kind::Object:
      return std::get<ObjectPtr>(v_)->class_name();
  }
  return "?";
}

bool operator==(const Value& a, const Value& b) {
  using K = Value::Kind;
  const K ka = a.kind(), kb = b.kind();
  const bool na = ka == K::Bool || ka == K::Int || ka == K::Real;
  const bool nb = kb == K::Bool || kb == K::Int || kb == K::Real;
  if (na && nb) {
    // Bools count as ints, so True == 1 and False == 0 compare as integers.
    if (ka != K::Real && kb != K::Real) return a.as_int() == b.as_int();
    // A mixed pair goes through int_equals_real with the int first: for True == 1.0 that is
    // int_equals_real(1, 1.0).
    if (ka != K::Real) return int_equals_real(a.as_int(), b.as_real());
    if (kb != K::Real) return int_equals_real(b.as_int(), a.as_real());
    return a.as_real() == b.as_real();
  }
  // Outside numbers, different kinds are never equal, so a tuple and a list with the same items
  // differ.
  if (ka != kb) return false;
  switch (ka) {
    case K::None:
      return true;
    case K::Str:
      return a.as_str() == b.as_str();
    case K::Tuple:
    case K::List:
      return a.items() == b.items();
    case K::Dict:
      return a.as_dict() == b.as_dict();
    case K::Object: {
      const auto& oa = a.as_object();
      const auto& ob = b.as_object();
      // The same pointer is equal without calling equals.
      return oa == ob || oa->equals(*ob);
    }
    default:
      return false;
  }
}

bool truthy(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::None:
      return false;
    case Value::Kind::Bool:
      return v.as_bool();
    case Value::Kind::Int:
      return v.as_int() != 0;
    case Value::Kind::Real:
      return v.as_real() != 0.0;
    case Value::Kind::Str:
      return !v.as_str().empty();
    case Value::Kind::Tuple:
    case Value::Kind::List:
      return !v.items().empty();
    case Value::Kind::Dict:
      return v.as_dict().size() != 0;
    case Value::Kind::Object:
      // An object is true whatever it holds.
      return true;
  }
  return true;
}

size_t hash_value(const Value& v) {
  const auto mix = [](size_t seed, size_t h) {
    // Mixes h into seed with shifts of seed, so the result depends on the order of the items.
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
  };
  switch (v.kind()) {
    case Value::Kind::None:
      return 0x4e6f6e65;
    case Value::Kind::Bool:
    case Value::Kind::Int:
    case Value::Kind::Real: {
      // An int equal to a real is that real exactly, so all hash as their value as a real (ints
      // that round to the same real only share a bucket); -0.0 == 0.0.
      const double d = v.as_real();
      return std::hash<double>{}(d == 0.0 ? 0.0 : d);
    }
    case Value::Kind::Str:
      return std::hash<std::string>{}(v.as_str());
    case Value::Kind::Tuple:
    case Value::Kind::List: {
      // Seeding with the kind usually separates a tuple from a list of the same items, which ==
      // also keeps apart.
      size_t h = static_cast<size_t>(v.kind());
      for (const Value& item : v.items()) h = mix(h, hash_value(item));
      return h;
    }
    case Value::Kind::Dict: {
      // == ignores the order of the entries, so they are combined in a way that ignores it too.
      size_t h = static_cast<size_t>(v.kind());
      // Summing the per-entry mixes gives the same total for {a: 1, b: 2} and {b: 2, a: 1}.
      for (const auto& [k, item] : v.as_dict().items) h += mix(hash_value(k), hash_value(item));
      return h;
    }
    case Value::Kind::Object:
      // All objects share one hash because equals may compare objects by content, and a shared
      // value keeps equal objects in one bucket.
      return 0x4f626a;
  }
  return 0;
}

// --- Dict

const Value* Dict::find(const Value& key) const {
  for (const auto& [k, v] : items)
    if (k == key) return &v;
  return nullptr;
}

Value* Dict::find(const Value& key) {
  for (auto& [k, v] : items)
    if (k == key) return &v;
  return nullptr;
}

// Keys match by ==, so setting 1.0 after 1 replaces the value under the existing key 1, which
// keeps its place and its original key.
void Dict::set(const Value& key, Value value) {
  if (Value* v = find(key))
    *v = std::move(value);
  else
    items.emplace_back(key, std::move(value));
}

bool Dict::erase(const Value& key) {
  // Removes the first match and keeps the others in order; set keeps keys unique, so there is at
  // most one match.
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (it->first == key) {
      items.erase(it);
      return true;
    }
  }
  return false;
}

bool Dict::operator==(const Dict& other) const {
  // Equal sizes plus each key of this dict found in other with an equal value make the two equal,
  // whatever order their entries are in.
  if (items.size() != other.items.size()) return false;
  for (const auto& [k, v] : items) {
    const Value* o = other.find(k);
    if (!o || !(*o == v)) return false;
  }
  return true;
}

// --- texts

namespace {
std::string join_items(const ValueList& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += repr(items[i]);
  }
  return out;
}
}  // namespace

std::string repr(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::None:
      return "None";
    case Value::Kind::Bool:
      return v.as_bool() ? "True" : "False";
    case Value::Kind::Int:
      return repr_int(v.as_int());
    case Value::Kind::Real:
      return repr_real(v.as_real());
    case Value::Kind::Str:
      return repr_str(v.as_str());
    case Value::Kind::Tuple:
      // A one-item tuple needs the trailing comma, as "(1,)", so it is not read as a parenthesised
      // value.
      if (v.items().size() == 1) return "(" + repr(v.items()[0]) + ",)";
      return "(" + join_items(v.items()) + ")";
    case Value::Kind::List:
      return "[" + join_items(v.items()) + "]";
    case Value::Kind::Dict: {
      std::string out = "{";
      bool first = true;
      for (const auto& [k, val] : v.as_dict().items) {
        if (!first) out += ", ";
        first = false;
        out += repr(k) + ": " + repr(val);
      }
      return out + "}";
    }
    case Value::Kind::Object:
      return v.as_object()->repr();
  }
  return "?";
}

std::string str(const Value& v) {
  // Text comes out unquoted and objects use their own str; every other kind uses its repr.
  if (v.is_str()) return v.as_str();
  if (v.is_object()) return v.as_object()->str();
  return repr(v);
}

}  // namespace velm
