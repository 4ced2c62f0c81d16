// The interpreter of the model-script language: runs the syntax tree of
// velm/script/interpreter_parser.cpp on velm::Value, reaching objects only through Object's virtual
// protocol.
#include "velm/script/interpreter.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <vector>

#include "velm/core/channels.h"
#include "velm/core/errors.h"
#include "velm/core/near_names.h"
#include "velm/core/object.h"
#include "velm/core/script_names.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/script/internal/operations.h"
#include "velm/script/internal/syntax.h"

namespace velm {

namespace {

using internal::Expr;
using internal::Stmt;
using internal::Trailer;

// script_object_steps() of this thread.
thread_local uint64_t object_steps = 0;

// print: the str of each argument, joined by a blank, as one console line.
class PrintFunction : public Object {
 public:
  const ClassInfo& class_info() const override {
    static const ClassInfo info("builtin_function_or_method");
    return info;
  }
  std::string repr() const override { return "<built-in function print>"; }
  Value call(const Args& args) override {
    if (!args.keywords.empty())
      throw TypeError("print() got an unexpected keyword argument '" + args.keywords.front().first +
                      "'");
    std::string line;
    for (size_t i = 0; i < args.positional.size(); ++i) {
      if (i) line += ' ';
      line += velm::str(args.positional[i]);
    }
    console(line);
    return Value();
  }
};

[[noreturn]] void too_deep_value() {
  throw ValueError("value nested too deeply (more than " + std::to_string(kMaxNestingDepth) +
                   " levels)");
}

[[noreturn]] void too_large_value() {
  throw ValueError("value too large (more than " + std::to_string(kMaxValueSize) +
                   " entries and text bytes)");
}

size_t size_of(const Value& v) {
  return internal::value_size(v, kMaxValueSize);
}

// A dict built entry by entry as a display builds it: a repeated key keeps its first place and
// takes the last value. Keys are found through an index by hash, so a display of many entries
// costs time in proportion to their number.
class DictBuilder {
 public:
  // The key is hashable (internal::check_hashable). True when the key was there already.
  bool set(Value key, Value value) {
    std::vector<size_t>& bucket = index_[hash_value(key)];
    for (const size_t i : bucket)
      if (dict_.items[i].first == key) {
        dict_.items[i].second = std::move(value);
        return true;
      }
    bucket.push_back(dict_.items.size());
    dict_.items.emplace_back(std::move(key), std::move(value));
    return false;
  }
  Dict take() { return std::move(dict_); }

 private:
  Dict dict_;
  std::unordered_map<size_t, std::vector<size_t>> index_;
};

// Where a statement reads or stores through a chain of attributes, items and calls: a script name,
// an entry of a container, or a temporary that an object handed out. Containers are values, so a
// store into a temporary container that came from an object's property or item writes it back
// through the object: `s['W'].offsets[1] = 0.5` sets the property, with the checks of its setter.
struct Place {
  Value* slot = nullptr;
  std::shared_ptr<Value> temporary;        // owns the value when no script name holds it
  std::function<void()> write_back;        // stores the temporary where it came from
  int levels = 0;                          // containers between the place's root and slot
  const std::string* root_name = nullptr;  // the script name whose value holds the slot, if any

  static Place of(Value v) {
    Place p;
    p.temporary = std::make_shared<Value>(std::move(v));
    p.slot = p.temporary.get();
    return p;
  }
  // A value fetched from `owner` by `store`'s counterpart; a container is written back by `store`.
  static Place fetched(const Value& owner, Value v,
                       std::function<void(Object&, const Value&)> store) {
    const bool container = v.is_sequence() || v.is_dict();
    Place p = of(std::move(v));
    if (owner.is_object() && container)
      p.write_back = [object = owner.as_object(), value = p.temporary, store = std::move(store)] {
        store(*object, *value);
      };
    return p;
  }
};

class Interpreter {
 public:
  explicit Interpreter(const Value& scene, bool echo = false) : echo_(echo) {
    names_.emplace("s", scene);
  }

  void execute(const Stmt& st);
  Value eval(const Expr& e);
  void assign(const Expr& target, Value value);

 private:
  // The value of a name; NameError for one the script does not know. `setting`: the name stands
  // as the whole value of a keyword argument or of an attribute or item assigned, where a text
  // without its quotes would stand (`kind=GP18`).
  Value lookup(const std::string& name, bool setting = false) const;
  // The value of an expression that gives a setting, as above.
  Value setting(const Expr& e) {
    return e.kind == Expr::Kind::Name ? lookup(e.name, true) : eval(e);
  }
  // Every name lookup() finds: a refused name is compared with them (`RopeLopp`).
  std::vector<std::string> known_names() const;
  std::string unknown_name_hint(const std::string& name, bool setting) const;
  Place walk(const Expr& postfix, size_t trailer_count);
  Args arguments(const Trailer& call);
  Value display(const Expr& e);
  Value arithmetic(const Expr& e);
  void bind(const std::string& name, Value value);
  size_t& size_of_name(const std::string& name);
  void import_names(const Stmt& st);

  std::unordered_map<std::string, Value> names_;
  // The size of each name's value (see kMaxValueSize), kept so that a store into a big container
  // costs no walk through it.
  std::unordered_map<std::string, size_t> sizes_;
  // Whether an expression statement shows its value, as at an interactive prompt.
  bool echo_;
};

void Interpreter::bind(const std::string& name, Value value) {
  sizes_[name] = size_of(value);
  names_[name] = std::move(value);
}

size_t& Interpreter::size_of_name(const std::string& name) {
  const auto [it, added] = sizes_.try_emplace(name, 0);
  if (added) it->second = size_of(names_.at(name));
  return it->second;
}

Value Interpreter::lookup(const std::string& name, bool setting) const {
  if (auto it = names_.find(name); it != names_.end()) return it->second;
  // Registry entries are looked up when used: a class registered after the script started is found.
  if (const ClassInfo* const* info = VELM_ADDITIONAL_RUNTIME_MODULES().find(name))
    return class_value(**info);
  if (const Value* v = script_builtins().find(name)) return *v;
  if (name == "nan") return Value(std::numeric_limits<double>::quiet_NaN());
  if (name == "inf") return Value(std::numeric_limits<double>::infinity());
  if (name == "print") {
    static const Value print_function(std::make_shared<PrintFunction>());
    return print_function;
  }
  throw NameError("name '" + name + "' is not defined" + unknown_name_hint(name, setting));
}

// What a name the script does not know may have meant: the node of that name written bare
// (`parent = Tank`), a name near one the script knows (`false` for False, a name cut short), a
// node's name near it, a name a module gives (`from M import name`), and, where it gives a
// setting, a text written without its quotes (`kind=GP18`); nothing where none of them fits.
std::string Interpreter::unknown_name_hint(const std::string& name, bool setting) const {
  std::vector<std::string> nodes;
  if (const auto it = names_.find("s"); it != names_.end() && it->second.is_object())
    nodes = it->second.as_object()->item_names();
  const auto node = [](const std::string& n) { return "s[" + repr_str(n) + "]"; };
  std::vector<std::string> known = known_names();
  // Written as constants, never looked up: `false`, `none`.
  known.insert(known.end(), {"True", "False", "None"});
  std::string hint;
  if (std::find(nodes.begin(), nodes.end(), name) != nodes.end()) {
    hint = "write " + node(name) + " for the node of that name";
  } else if (const std::optional<std::string> near = nearest_name(name, known)) {
    hint = did_you_mean(*near);
  } else if (const std::optional<std::string> near_node = nearest_name(name, nodes)) {
    hint = "did you mean " + node(*near_node) + "?";
  } else {
    for (const auto& [module, exposed] : script_modules()) {
      const std::optional<std::string> given =
          exposed.contains(name) ? name : nearest_name(name, exposed.keys());
      if (!given) continue;
      hint = (*given == name ? *given : did_you_mean(*given) + " It") +
             " comes from a module: from " + module + " import " + *given;
      break;
    }
    if (hint.empty() && setting) hint = "a text is written in quotes: " + repr_str(name);
  }
  return hint.empty() ? hint : hint_line(hint);
}

std::vector<std::string> Interpreter::known_names() const {
  std::vector<std::string> known;
  for (const auto& [bound, value] : names_) known.push_back(bound);
  // The script's own names in a fixed order: a tie goes to the same one on every run.
  std::sort(known.begin(), known.end());
  for (const std::string& name : VELM_ADDITIONAL_RUNTIME_MODULES().keys()) known.push_back(name);
  for (const std::string& name : script_builtins().keys()) known.push_back(name);
  known.insert(known.end(), {"nan", "inf", "print"});
  return known;
}

Args Interpreter::arguments(const Trailer& call) {
  Args args;
  for (const auto& a : call.args) {
    if (a.keyword.empty())
      args.positional.push_back(eval(*a.value));
    else
      args.keywords.emplace_back(a.keyword, setting(*a.value));
  }
  return args;
}

// Follows the first trailer_count trailers of a postfix expression without copying the containers
// it passes through.
Place Interpreter::walk(const Expr& postfix, size_t trailer_count) {
  const Expr& primary = *postfix.items[0];
  Place p;
  if (primary.kind == Expr::Kind::Name)
    if (auto it = names_.find(primary.name); it != names_.end()) {
      p.slot = &it->second;
      p.root_name = &it->first;
    }
  if (!p.slot) p = Place::of(eval(primary));

  for (size_t i = 0; i < trailer_count; ++i) {
    const Trailer& t = postfix.trailers[i];
    ++object_steps;
    switch (t.kind) {
      case Trailer::Kind::Item: {
        const Value key = eval(*t.key);
        if (Value* entry = internal::entry_slot(*p.slot, key)) {
          p.slot = entry;
          ++p.levels;
          break;
        }
        Value got = internal::subscript(*p.slot, key);
        p = Place::fetched(*p.slot, std::move(got),
                           [key](Object& o, const Value& v) { o.set_item(key, v); });
        break;
      }
      case Trailer::Kind::Attribute: {
        Value got = internal::get_attribute(*p.slot, t.name);
        p = Place::fetched(*p.slot, std::move(got),
                           [name = t.name](Object& o, const Value& v) { o.set_attr(name, v); });
        break;
      }
      case Trailer::Kind::Call: {
        const Value callable = *p.slot;
        p = Place::of(internal::call_value(callable, arguments(t)));
        break;
      }
    }
  }
  return p;
}

Value Interpreter::display(const Expr& e) {
  Value out;
  if (e.kind == Expr::Kind::Dict) {
    DictBuilder d;
    for (size_t i = 0; i + 1 < e.items.size(); i += 2) {
      Value key = eval(*e.items[i]);
      internal::check_hashable(key);
      d.set(std::move(key), eval(*e.items[i + 1]));
    }
    out = Value(d.take());
  } else {
    ValueList items;
    items.reserve(e.items.size());
    for (const auto& item : e.items) items.push_back(eval(*item));
    out =
        e.kind == Expr::Kind::List ? Value::list(std::move(items)) : Value::tuple(std::move(items));
  }
  // Names let a script wrap a container in another one line after line; bound the nesting so that
  // printing, comparing or freeing the value cannot exhaust the stack, and the size so that
  // `x = [x, x]` repeated cannot exhaust memory.
  if (internal::nesting_depth(out, kMaxNestingDepth) > kMaxNestingDepth) too_deep_value();
  if (size_of(out) > kMaxValueSize) too_large_value();
  return out;
}

// A chain of + - * / from left to right. A concatenation is refused before it is built when the
// result would be too large; the size of the growing text or sequence is carried along, so a long
// chain costs no repeated walks through it.
Value Interpreter::arithmetic(const Expr& e) {
  Value acc = eval(*e.items[0]);
  std::optional<size_t> acc_size;
  for (size_t i = 1; i < e.items.size(); ++i) {
    Value operand = eval(*e.items[i]);
    const bool concatenation =
        e.ops[i - 1] == '+' && acc.kind() == operand.kind() && (acc.is_str() || acc.is_sequence());
    if (!concatenation) {
      acc = internal::binary_operation(e.ops[i - 1], std::move(acc), operand);
      acc_size.reset();
      continue;
    }
    if (!acc_size) acc_size = size_of(acc);
    // Both sizes count their own container or text once; the result has one.
    const size_t total = *acc_size + size_of(operand) - 1;
    if (total > kMaxValueSize) too_large_value();
    acc = internal::binary_operation('+', std::move(acc), operand);
    acc_size = total;
  }
  return acc;
}

Value Interpreter::eval(const Expr& e) {
  switch (e.kind) {
    case Expr::Kind::Constant:
      return e.value;
    case Expr::Kind::Name:
      return lookup(e.name);
    case Expr::Kind::Tuple:
    case Expr::Kind::List:
    case Expr::Kind::Dict:
      return display(e);
    case Expr::Kind::Unary:
      return internal::unary_operation(e.op, eval(*e.items[0]));
    case Expr::Kind::Arith:
      return arithmetic(e);
    case Expr::Kind::Power: {
      const Value base = eval(*e.items[0]);
      return internal::power(base, eval(*e.items[1]));
    }
    case Expr::Kind::Postfix: {
      Place p = walk(e, e.trailers.size());
      if (p.temporary && p.slot == p.temporary.get() && p.temporary.use_count() == 1)
        return std::move(*p.temporary);
      return *p.slot;
    }
  }
  return Value();
}

// The value is computed before the target, as Python does.
void Interpreter::assign(const Expr& target, Value value) {
  if (target.kind == Expr::Kind::Name) {
    bind(target.name, std::move(value));
    return;
  }
  const Trailer& last = target.trailers.back();
  ++object_steps;
  Place p = walk(target, target.trailers.size() - 1);
  if (last.kind == Trailer::Kind::Attribute) {
    internal::set_attribute(*p.slot, last.name, value);
    return;
  }
  const Value key = eval(*last.key);
  Value& container = *p.slot;
  if (container.is_list() || container.is_dict()) {
    if (p.levels + 1 + internal::nesting_depth(value, kMaxNestingDepth) > kMaxNestingDepth)
      too_deep_value();
    // The whole value that the store changes (a script name's or the one an object handed out)
    // stays within the size limit; refused before anything changes.
    if (container.is_dict()) internal::check_hashable(key);
    const size_t root_before = p.root_name ? size_of_name(*p.root_name) : size_of(*p.temporary);
    size_t replaced = 0;
    size_t added = size_of(value);
    if (container.is_list()) {
      if (key.is_int() || key.is_bool()) {
        const ValueList& items = container.items();
        int64_t i = key.as_int();
        if (i < 0) i += static_cast<int64_t>(items.size());
        if (i >= 0 && i < static_cast<int64_t>(items.size()))
          replaced = size_of(items[static_cast<size_t>(i)]);
      }
    } else if (const Value* old = container.as_dict().find(key)) {
      replaced = size_of(*old);
    } else {
      added += size_of(key);
    }
    const size_t root_after = root_before - std::min(replaced, root_before) + added;
    if (root_after > kMaxValueSize) too_large_value();
    internal::store_item(container, key, std::move(value));
    if (p.root_name) size_of_name(*p.root_name) = root_after;
    if (p.write_back) p.write_back();
    return;
  }
  internal::store_item(container, key, std::move(value));
}

// `from M import a, b` binds nothing unless M has every name.
void Interpreter::import_names(const Stmt& st) {
  const std::string& module = st.modules.front();
  const OrderedMap<Value>* names = script_modules().find(module);
  static const OrderedMap<Value> kNone;
  if (!names) names = &kNone;
  if (st.star) {
    for (const auto& [name, v] : *names) bind(name, v);
    return;
  }
  for (const std::string& name : st.names)
    if (!names->contains(name))
      throw Error("ImportError", "cannot import name '" + name + "' from '" + module + "'" +
                                     did_you_mean_hint(name, names->keys()));
  for (const std::string& name : st.names) bind(name, names->at(name));
}

// A module is known when it exposes names to scripts, or when it is the package of such a module.
void require_module(const std::string& module) {
  const auto known = [](const std::string& name) {
    if (script_modules().contains(name)) return true;
    for (const auto& [key, names] : script_modules())
      if (key.size() > name.size() && key.starts_with(name) && key[name.size()] == '.') return true;
    return false;
  };
  // The known modules of the package `parent` ("" for the top), by their last names: a name is
  // compared with its neighbours, not with every module's whole dotted name.
  const auto modules_in = [](const std::string& parent) {
    std::vector<std::string> names;
    for (const auto& [key, exposed] : script_modules()) {
      if (!parent.empty() &&
          !(key.starts_with(parent) && key.size() > parent.size() && key[parent.size()] == '.'))
        continue;
      const std::string rest = key.substr(parent.empty() ? 0 : parent.size() + 1);
      const std::string name = rest.substr(0, rest.find('.'));
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
  };
  size_t dot = 0;
  do {
    const size_t start = dot == 0 ? 0 : dot + 1;
    dot = module.find('.', dot + 1);
    const std::string prefix = module.substr(0, dot);
    if (!known(prefix)) {
      const std::string parent = start == 0 ? std::string() : module.substr(0, start - 1);
      const std::optional<std::string> near =
          nearest_name(prefix.substr(start), modules_in(parent));
      throw ModuleNotFoundError(
          "No module named '" + prefix + "'" +
          (near ? hint_line(did_you_mean(parent.empty() ? *near : parent + "." + *near)) : ""));
    }
  } while (dot != std::string::npos);
}

void Interpreter::execute(const Stmt& st) {
  switch (st.kind) {
    case Stmt::Kind::Expression: {
      const Value v = eval(*st.value);
      if (echo_ && !v.is_none()) console(repr(v));
      return;
    }
    case Stmt::Kind::Assign:
      assign(*st.target,
             st.target->kind == Expr::Kind::Name ? eval(*st.value) : setting(*st.value));
      return;
    case Stmt::Kind::Import:
      for (const std::string& m : st.modules) require_module(m);
      return;
    case Stmt::Kind::FromImport:
      require_module(st.modules.front());
      import_names(st);
      return;
  }
}

// Runs fn; a failure that is not a velm::Error becomes one, so callers see every failure with its
// kind and, when given, the script line.
template <class F>
auto guarded(std::optional<int> line, F&& fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (Error& e) {
    if (line) e.line = line;
    throw;
  } catch (const std::bad_alloc&) {
    Error e("MemoryError", "out of memory");
    e.line = line;
    throw e;
  } catch (const std::exception& x) {
    RuntimeError e(x.what());
    e.line = line;
    throw e;
  }
}

// Where a literal's value stands in the whole, and the keys its dicts give again.
struct LiteralWalk {
  std::vector<Value> path;
  std::vector<RepeatedKey>* repeated = nullptr;

  // Forgets the repetitions, of the first `told`, within the value at `path`: a later value of its
  // key replaced it, so that they are no part of the whole.
  void forget_replaced(size_t told) {
    const auto within = [&](const RepeatedKey& r) {
      return r.path.size() >= path.size() && std::equal(path.begin(), path.end(), r.path.begin());
    };
    const auto end = repeated->begin() + static_cast<std::ptrdiff_t>(told);
    repeated->erase(std::remove_if(repeated->begin(), end, within), end);
  }
};

// A literal's value, or ValueError naming the part that is no literal.
Value literal_value(const Expr& e, std::string_view source, LiteralWalk& walk) {
  const auto malformed = [&]() -> Value {
    std::string text(source.substr(e.begin, e.end - e.begin));
    constexpr size_t kShown = 60;
    if (text.size() > kShown) {
      size_t cut = kShown;
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
      text = text.substr(0, cut) + "...";
    }
    throw ValueError("malformed node or string: " + text);
  };
  switch (e.kind) {
    case Expr::Kind::Constant:
      return e.value;
    case Expr::Kind::Name:
      if (e.name == "nan") return Value(std::numeric_limits<double>::quiet_NaN());
      if (e.name == "inf") return Value(std::numeric_limits<double>::infinity());
      return malformed();
    case Expr::Kind::Unary: {
      // A sign applies to a number written right after it.
      const Expr& operand = *e.items[0];
      const bool number_name = operand.kind == Expr::Kind::Name;
      const bool number_constant =
          operand.kind == Expr::Kind::Constant && operand.value.is_number();
      if (!number_constant && !number_name) return malformed();
      return internal::unary_operation(e.op, literal_value(operand, source, walk));
    }
    case Expr::Kind::Tuple:
    case Expr::Kind::List: {
      ValueList items;
      for (const auto& item : e.items) {
        walk.path.emplace_back(static_cast<int64_t>(items.size()));
        items.push_back(literal_value(*item, source, walk));
        walk.path.pop_back();
      }
      return e.kind == Expr::Kind::List ? Value::list(std::move(items))
                                        : Value::tuple(std::move(items));
    }
    case Expr::Kind::Dict: {
      DictBuilder d;
      for (size_t i = 0; i + 1 < e.items.size(); i += 2) {
        Value key = literal_value(*e.items[i], source, walk);
        internal::check_hashable(key);
        const size_t told = walk.repeated ? walk.repeated->size() : 0;
        walk.path.push_back(key);
        Value value = literal_value(*e.items[i + 1], source, walk);
        const bool again = d.set(key, std::move(value)) && walk.repeated;
        if (again) walk.forget_replaced(told);
        walk.path.pop_back();
        if (again) walk.repeated->push_back({walk.path, std::move(key)});
      }
      return Value(d.take());
    }
    default:
      return malformed();
  }
}

// The source of a single expression; leading blanks are ignored, as Python's eval ignores them.
std::string expression_source(std::string_view text, std::string_view what = "the script") {
  std::string source = internal::prepare_source(text, what);
  source.erase(0, source.find_first_not_of(" \t"));
  return source;
}

// Runs the statements of `text`; `check_whole`: the whole script is checked before its first
// statement runs, so that a syntax error builds nothing. Otherwise each statement runs as it is
// parsed, and `text_failed`, when given, tells whether what stopped the run is the text itself
// (its syntax, its encoding or size) rather than a statement that failed as it ran.
void run_statements(std::string_view text, const Value& scene, bool echo, bool check_whole = true,
                    bool* text_failed = nullptr) {
  const auto of_the_text = [&](auto&& read) {
    try {
      return read();
    } catch (...) {
      if (text_failed) *text_failed = true;
      throw;
    }
  };
  const std::string source = of_the_text([&] { return internal::prepare_source(text); });
  if (check_whole) {
    internal::Parser check(source);
    while (check.statement()) {
    }
  }
  internal::Parser parser(source);
  Interpreter interpreter(scene, echo);
  while (const auto st = of_the_text([&] { return parser.statement(); }))
    guarded(st->line, [&] { interpreter.execute(*st); });
}

}  // namespace

uint64_t script_object_steps() {
  return object_steps;
}

void run_script(std::string_view text, const Value& scene) {
  run_statements(text, scene, false);
}

void run_script_as_parsed(std::string_view text, const Value& scene, bool* text_failed) {
  if (text_failed) *text_failed = false;
  run_statements(text, scene, false, false, text_failed);
}

void run_interactive(std::string_view text, const Value& scene) {
  run_statements(text, scene, true);
}

Value eval_expression(std::string_view expression, const Value& scene) {
  const std::string source = expression_source(expression);
  internal::Parser parser(source);
  const internal::ExprPtr e = parser.whole_expression();
  Interpreter interpreter(scene);
  return guarded(std::nullopt, [&] { return interpreter.eval(*e); });
}

void assign_target(std::string_view target, const Value& value, const Value& scene) {
  const std::string source = expression_source(target);
  internal::Parser parser(source);
  const internal::ExprPtr e = parser.whole_target();
  Interpreter interpreter(scene);
  guarded(std::nullopt, [&] { interpreter.assign(*e, value); });
}

Value literal_eval(std::string_view text, std::vector<RepeatedKey>* repeated_keys) {
  try {
    // Literals are stored data (settings, a report's sections), not a script.
    const std::string source = expression_source(text, "the text");
    internal::Parser parser(source);
    const internal::ExprPtr e = parser.whole_expression();
    LiteralWalk walk{{}, repeated_keys};
    return literal_value(*e, parser.source(), walk);
  } catch (const ValueError&) {
    throw;
  } catch (const Error& e) {
    // Stored settings are only ever read: whatever does not read as literals is a ValueError.
    ValueError v(e.message());
    v.line = e.line;
    throw v;
  }
}

}  // namespace velm
