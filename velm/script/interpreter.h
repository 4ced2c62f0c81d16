// The model-script language: a small, safe subset of Python that re-creates scenes and runs the
// statements of the editor panels. Running a script never runs anything outside the language.
//
//   velm::run_script(text, scene_value);               // statements, `s` bound to the scene
//   velm::run_interactive("s['W'].length", scene_value);  // and the console shows 12.5
//   Value gz = velm::eval_expression("s['Body'].gz", scene_value);
//   velm::assign_target("s['Wire'].length", Value(12.5), scene_value);
//   Value settings = velm::literal_eval("{'a': [1, 2.0], 'b': None}");
//
// Names a script knows: `s`, every entry of VELM_ADDITIONAL_RUNTIME_MODULES (as its class), every
// entry of script_builtins(), nan, inf, print, True, False, None, and names it assigned itself.
// `import M` and `from M import a, b` (or `*`) reach the modules of script_modules().
//
// A script is checked whole before its first statement runs, so a syntax error builds nothing. A
// failure keeps its kind and message and gets the script line in Error::line; anything outside the
// language is a SyntaxError.
//
// Lists, tuples and dicts are values, as velm::Value is: `y = x` copies x, and `x[0] = v` changes
// the container bound to x. A container that an object's property or item hands out is written
// back through that object after a store into it, so `s['W'].offsets[1] = 0.5` goes through the
// property's setter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velm/core/value.h"

namespace velm {

// Limits that guard against hostile input.
inline constexpr size_t kMaxScriptBytes = 64u * 1024u * 1024u;
inline constexpr int kMaxNestingDepth = 100;
// The largest value a script builds, counted as one per value (container entries and dict keys
// included) plus the bytes of each text: a few lines that double a text or a list must not exhaust
// memory.
inline constexpr size_t kMaxValueSize = size_t{1} << 20;

// Runs the statements of a script with `s` bound to `scene` (None when there is no scene).
void run_script(std::string_view text, const Value& scene);
// Runs the statements of a script as run_script does, each as it is parsed, without checking the
// whole script first: a syntax error stops the run at its statement, after the statements before
// it have run. For a text known to parse (one that has run before), or a run whose work is thrown
// away when it fails (the studio's trial of a file, into a scratch scene). `text_failed`, when
// given, is set to whether what the run raises comes from the text itself (its syntax, encoding or
// size) rather than from a statement as it ran.
void run_script_as_parsed(std::string_view text, const Value& scene, bool* text_failed = nullptr);
// Runs them as an interactive prompt does: the value of each expression statement, unless it is
// None, goes to the console channel as its repr, where print writes. Assignments and imports show
// nothing.
void run_interactive(std::string_view text, const Value& scene);
// Evaluates one expression with `s` bound to `scene`.
Value eval_expression(std::string_view expression, const Value& scene);
// Assigns a value to one target text (a name, attribute or item target) with `s` bound to `scene`.
void assign_target(std::string_view target, const Value& value, const Value& scene);
// A count, on the calling thread, of the steps scripts took beyond their own names and values: each
// attribute, item and call they followed and each attribute or item they assigned. A run that
// leaves it as it was (`1+1`, `x = 2`) reached no object, so that it changed nothing
// outside itself: a GUI need not look at the model again after it.
uint64_t script_object_steps();

// A key that a dict of a literal gives more than once (the dict keeps its last value): the
// indices and keys that lead from the whole value to that dict, and the key. Given once per
// repetition; none within a value that a later value of its key replaces.
struct RepeatedKey {
  std::vector<Value> path;
  Value key;
};

// Reads one expression made of literals only (numbers, texts, True, False, None, tuples, lists,
// dicts, unary minus, nan, inf); raises ValueError for anything else, a text that does not parse
// included. `repeated_keys`, when given, receives the keys that its dicts give again, in order.
Value literal_eval(std::string_view text, std::vector<RepeatedKey>* repeated_keys = nullptr);

}  // namespace velm
