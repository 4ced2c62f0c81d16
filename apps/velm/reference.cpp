/*
 * Builds the Markdown reference from the registries and splices it into a document between its
 * marker lines. Writer emits three sections in a fixed order: the names every script knows, then
 * the modules, then one section per class. The first two sections record every class they mention
 * through note_class, in first-mention order, and classes() writes a section only for those. The
 * noted_ set also decides, in klass, which bases are only named and which are described inside a
 * subclass's section.
 */
#include "apps/velm/reference.h"

#include <set>
#include <string_view>
#include <vector>

#include "velm/core/errors.h"
#include "velm/core/object.h"
#include "velm/core/script_names.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/core/value.h"

namespace velm {

namespace {

// Inline code in Markdown; a backtick inside takes a longer fence.
std::string code(std::string_view text) {
  // A backtick inside takes the double fence with padding spaces, so a backtick at either edge
  // stays apart from the fence: "a`b" gives "`` a`b ``".
  if (text.find('`') == std::string_view::npos) return "`" + std::string(text) + "`";
  return "`` " + std::string(text) + " ``";
}

// One row of a Markdown table. A bar in a cell would end it and a line break the table, also in
// code.
std::string table_row(const std::vector<std::string>& cells) {
  // Each cell is escaped before it is written: a bar gets a backslash and CR or LF becomes a
  // space. Trailing spaces are then trimmed, so {"a", ""} gives "| a | |".
  std::string out = "|";
  for (const std::string& c : cells) {
    out += ' ';
    for (const char ch : c) {
      if (ch == '|') out += '\\';
      out += ch == '\n' || ch == '\r' ? ' ' : ch;
    }
    while (out.back() == ' ') out.pop_back();
    out += " |";
  }
  return out;
}

// Header separator; `columns` must match the header row's cell count.
std::string table_rule(size_t columns) {
  std::string out = "|";
  for (size_t i = 0; i < columns; ++i) out += " --- |";
  return out;
}

// A parameter list as a call shows it: required names, keywords with their default, and [name]
// for one that may be left out.
std::string signature(const std::string& name, const ParamList& params) {
  std::string out = name + "(";
  for (size_t i = 0; i < params.params.size(); ++i) {
    const Param& p = params.params[i];
    if (i) out += ", ";
    // A default takes precedence over absent_allowed, so a parameter with both shows as
    // name=default.
    if (p.default_value)
      out += p.name + "=" + repr(*p.default_value);
    else if (p.absent_allowed)
      out += "[" + p.name + "]";
    else
      out += p.name;
  }
  // The comma is added only after named parameters: f(a, b=1, [c], **keywords), or f(**keywords)
  // alone.
  if (params.extra_keywords) out += std::string(params.params.empty() ? "" : ", ") + "**keywords";
  return out + ")";
}

// A name that begins with "_" is the system's own, which a script written by hand does not need:
// the lists leave it out.
bool is_systems_own(std::string_view name) {
  // An empty name does not count as the system's own.
  return !name.empty() && name.front() == '_';
}

// Null for anything that is not a class object, which sends description() on to functions and
// plain values.
const ClassInfo* class_of(const Value& v) {
  const auto c = v.as<ClassObject>();
  return c ? &c->described() : nullptr;
}

std::string kind_of(const ClassInfo& info) {
  // Enumeration is checked first, so an enum with record fields is still listed as an enumeration.
  if (info.is_enum) return "enumeration";
  if (!info.record_fields.empty()) return "record";
  return "class";
}

// What a name stands for, in a table of names.
std::string description(const Value& v) {
  // The ", below" holds because every caller notes the class before describing it, so it gets a
  // section.
  if (const ClassInfo* c = class_of(v)) return kind_of(*c) + " " + code(c->name()) + ", below";
  if (const auto f = v.as<Function>()) return "function " + code(signature(f->name(), f->params()));
  return "value " + code(repr(v));
}

class Writer {
 public:
  std::string write() {
    // The order is required: classes() walks classes_, which only the two earlier sections fill.
    names_every_script_knows();
    modules();
    classes();
    return out_;
  }

 private:
  void line(const std::string& text = {}) { out_ += text + "\n"; }

  // Classes in the order the reference first names them, each once.
  void note_class(const Value& v) {
    if (const ClassInfo* c = class_of(v)) note_class(*c);
  }
  void note_class(const ClassInfo& info) {
    // insert().second is true only the first time, so classes_ holds each class once, in the order
    // it was first named.
    if (noted_.insert(&info).second) classes_.push_back(&info);
  }

  void names_every_script_knows() {
    line("## Names every script knows");
    line();
    line("Besides `s` (the scene), `print`, `nan`, `inf`, `True`, `False` and `None`:");
    line();
    line(table_row({"name", "what"}));
    line(table_rule(2));
    std::set<std::string> listed;
    // The runtime-module registry is listed first; `listed` makes a builtin of the same name be
    // skipped, so the registry entry wins.
    for (const auto& [name, info] : VELM_ADDITIONAL_RUNTIME_MODULES()) {
      listed.insert(name);
      note_class(*info);
      line(table_row({code(name), description(class_value(*info))}));
    }
    for (const auto& [name, value] : script_builtins()) {
      if (!listed.insert(name).second) continue;
      note_class(value);
      line(table_row({code(name), description(value)}));
    }
    line();
  }

  void modules() {
    line("## Modules");
    line();
    line("What `import M` accepts and `from M import a, b` (or `*`) binds.");
    line();
    for (const auto& [module, names] : script_modules()) {
      line("### " + code(module));
      line();
      if (names.empty()) {
        line("Accepted by `import`; binds no names.");
        line();
        continue;
      }
      line(table_row({"name", "what"}));
      line(table_rule(2));
      for (const auto& [name, value] : names) {
        // A skipped name is not noted, so its class gets a section only if another list names it.
        if (is_systems_own(name)) continue;
        note_class(value);
        line(table_row({code(name), description(value)}));
      }
      line();
    }
  }

  void classes() {
    line("## Classes");
    line();
    for (const ClassInfo* c : classes_) klass(*c);
  }

  void klass(const ClassInfo& info) {
    line("### " + code(info.name()));
    line();
    // The nearest bases that have a section of their own; the members of a base that has none are
    // described here, unless a base with a section describes them.
    std::vector<const ClassInfo*> described, folded;
    // described holds every base with a section of its own; below_described skips a base that one
    // of them derives from, since that base's section already lists it.
    const std::vector<const ClassInfo*> mro = info.mro();
    for (const ClassInfo* base : mro)
      if (base != &info && noted_.contains(base)) described.push_back(base);
    const auto below_described = [&](const ClassInfo* base) {
      for (const ClassInfo* d : described)
        if (d != base && d->is_subclass_of(*base)) return true;
      return false;
    };
    std::string bases;
    // The remaining bases are named in the head if noted, or else folded here. For MRO C, B
    // (noted), A with B deriving from A, A is skipped and the head reads "Class; also every member
    // of `B`."
    for (const ClassInfo* base : mro) {
      if (base == &info || below_described(base)) continue;
      if (noted_.contains(base))
        bases += (bases.empty() ? "" : ", ") + code(base->name());
      else
        folded.push_back(base);
    }
    std::string head = kind_of(info);
    // kind_of always returns lowercase ASCII, so shifting the first letter gives "Record", "Class"
    // or "Enumeration".
    head[0] = static_cast<char>(head[0] - 'a' + 'A');
    if (!bases.empty()) head += "; also every member of " + bases;
    line(head + ".");
    line();

    // An enumeration gets only its member list, with no constructor, properties or methods.
    if (info.is_enum) {
      members(info);
      return;
    }
    // The constructor takes precedence over a scene factory; a class with neither is said to have
    // no call of its own.
    if (info.constructor) {
      line((info.record_fields.empty() ? "Made by " : "Made by (fields by position or keyword) ") +
           code(signature(info.name(), info.constructor_params)) + ".");
    } else if (const MethodInfo* factory = scene_factory(info)) {
      line("Made by the scene's " + code("s." + signature(factory->name, factory->params)) + ".");
    } else {
      line("Not made by a call of its own.");
    }
    line();

    std::vector<const ClassInfo*> own = {&info};
    own.insert(own.end(), folded.begin(), folded.end());
    properties(info, own);
    methods(info, own);
  }

  // The scene's method that makes nodes of the class: new_frame for Frame, new_geometriccontact
  // for GeometricContact.
  const MethodInfo* scene_factory(const ClassInfo& info) const {
    // The name is lowercased in ASCII only, so "GeometricContact" becomes "new_geometriccontact".
    // The result is nullptr when no noted class is named Scene.
    std::string name = "new_";
    for (const char c : info.name())
      name += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    for (const ClassInfo* c : classes_)
      if (c->name() == "Scene") return c->find_method(name);
    return nullptr;
  }

  void members(const ClassInfo& info) {
    std::string list;
    for (const auto& [name, value] : info.own_attributes())
      list += (list.empty() ? "" : ", ") + code(info.name() + "." + name);
    line("Members: " + list + ".");
    line();
  }

  // Properties with their access, and with units and meaning where the property documentation
  // gives them.
  void properties(const ClassInfo& info, const std::vector<const ClassInfo*>& own) {
    std::set<std::string> fields;
    // A record field is marked "field" ahead of the settable or read-only test.
    for (const RecordField& f : info.record_fields) fields.insert(f.name);
    std::vector<std::vector<std::string>> rows;
    bool documented = false;
    std::set<std::string> seen;
    for (const ClassInfo* c : own) {
      // Documentation is looked up under each class's own name, so a folded base's properties use
      // that base's entry.
      const auto* docs = VELM_NODEPROP_INFO().find(c->name());
      for (const PropertyInfo& p : c->own_properties()) {
        // seen keeps the first occurrence, and `own` lists the class itself before its folded
        // bases.
        if (is_systems_own(p.name) || !seen.insert(p.name).second) continue;
        const NodePropertyInfo* doc = docs ? docs->find(p.name) : nullptr;
        documented |= doc != nullptr;
        const char* access = fields.contains(p.name) ? "field" : p.set ? "settable" : "read-only";
        rows.push_back({code(p.name), access, doc ? doc->units : "", doc ? doc->doc_short : ""});
      }
    }
    if (rows.empty()) return;
    // The units and meaning columns appear only when at least one property is documented;
    // otherwise resize drops them from every row.
    const size_t columns = documented ? 4 : 2;
    line(documented ? table_row({"property", "access", "units", "meaning"})
                    : table_row({"property", "access"}));
    line(table_rule(columns));
    for (auto& r : rows) {
      r.resize(columns);
      line(table_row(r));
    }
    line();
  }

  void methods(const ClassInfo& info, const std::vector<const ClassInfo*>& own) {
    std::vector<std::string> items;
    std::set<std::string> seen;
    for (const ClassInfo* c : own)
      for (const MethodInfo& m : c->own_methods())
        if (!is_systems_own(m.name) && seen.insert(m.name).second)
          items.push_back(code(signature(m.name, m.params)));
    // Class attributes follow the methods: a function is shown as a signature under the class's
    // name, any other value as "Name.attr = repr".
    for (const auto& [name, value] : info.own_attributes()) {
      if (is_systems_own(name)) continue;
      if (const auto f = value.as<Function>())
        items.push_back(code(signature(info.name() + "." + name, f->params())));
      else
        items.push_back(code(info.name() + "." + name + " = " + repr(value)));
    }
    if (items.empty()) return;
    line("Methods and class attributes:");
    line();
    for (const std::string& item : items) line("- " + item);
    line();
  }

  std::string out_;
  std::vector<const ClassInfo*> classes_;
  std::set<const ClassInfo*> noted_;
};

}  // namespace

std::string generated_reference() {
  return Writer().write();
}

std::string with_generated_reference(const std::string& document) {
  // Each marker is matched together with its newline, and the end marker is searched only after
  // the begin line.
  const std::string begin = std::string(kReferenceBegin) + "\n";
  const std::string end = std::string(kReferenceEnd) + "\n";
  const auto at_line_start = [&](size_t pos) {
    // A marker that is missing (npos), or that does not start a line, fails this test.
    return pos != std::string::npos && (pos == 0 || document[pos - 1] == '\n');
  };
  const size_t b = document.find(begin);
  const size_t e = b == std::string::npos ? b : document.find(end, b + begin.size());
  // Only the first occurrence of the begin marker is checked, so a document is refused when that
  // one is not at a line start, even if a later one is.
  if (!at_line_start(b) || !at_line_start(e))
    throw ValueError("the reference needs the lines " + repr_str(kReferenceBegin) + " and " +
                     repr_str(kReferenceEnd) + ", in that order");
  // The begin line is kept, the text up to the end marker is replaced, and the end line onward is
  // kept, so running this again on its own output gives the same document.
  return document.substr(0, b + begin.size()) + generated_reference() + document.substr(e);
}

}  // namespace velm
