// The parser of the model-script language: statements and expressions to a syntax tree. Whatever
// Python allows but the language leaves out is refused with a SyntaxError that says what was found.
#include <algorithm>
#include <cstring>
#include <limits>

#include "velm/core/errors.h"
#include "velm/script/internal/syntax.h"
#include "velm/script/interpreter.h"

namespace velm::internal {

namespace {

// These lists only name a refused operator in the error; unexpected() checks a token against them
// after the grammar has already failed to accept it.
constexpr std::string_view kComparisons[] = {"==", "!=", "<", ">", "<=", ">="};
constexpr std::string_view kAugmented[] = {
    "+=", "-=", "*=", "/=", "//=", "%=", "**=", "@=", "&=", "|=", "^=", ">>=", "<<="};
constexpr std::string_view kOtherOperators[] = {"//", "%", "@", "&", "|", "^", "~", "<<", ">>"};

// Makes a node of one kind. Its begin and end offsets are set later by finish(), after its last
// token has been consumed.
ExprPtr node(Expr::Kind kind) {
  auto e = std::make_unique<Expr>();
  e->kind = kind;
  return e;
}

template <size_t N>
bool one_of(const std::string_view (&list)[N], std::string_view s) {
  return std::find(std::begin(list), std::end(list), s) != std::end(list);
}

}  // namespace

// Counts the nesting of brackets, calls and unary operators, so that hostile input cannot exhaust
// the stack of the parser, the interpreter or the tree's destructor.
class Parser::DepthGuard {
 public:
  // The check comes before the increment, so depth_ never exceeds kMaxNestingDepth. The error
  // names the line of the current token.
  explicit DepthGuard(Parser& p) : p_(p) {
    if (p_.depth_ >= kMaxNestingDepth)
      syntax_error("expression nested too deeply (more than " + std::to_string(kMaxNestingDepth) +
                       " levels)",
                   p_.tok_.line);
    ++p_.depth_;
  }
  // Runs when the guarded rule returns or unwinds on an error, so depth_ counts only the rules
  // still open.
  ~DepthGuard() { --p_.depth_; }
  // A copy would decrement depth_ twice for one increment.
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  Parser& p_;
};

// One token of lookahead is always held in tok_, so it is read here before any rule runs.
Parser::Parser(std::string_view source) : src_(source), lexer_(source) {
  tok_ = lexer_.next();
}

void Parser::advance() {
  // Keeps where the consumed token ended, so finish() closes a node's span at its last token
  // rather than at the lookahead.
  prev_end_ = tok_.end;
  tok_ = lexer_.next();
}

// Reports the token that does not fit, naming what the language leaves out where the token shows
// it.
void Parser::unexpected() const {
  const int line = tok_.line;
  const std::string& t = tok_.text;
  // Keywords are named as not allowed, except True, False, None, import and from; those fall
  // through to 'invalid syntax'. For example, 'while' gives "'while' is not allowed in a model
  // script".
  if (tok_.kind == Tok::Name && is_keyword(t) && t != "True" && t != "False" && t != "None" &&
      t != "import" && t != "from")
    syntax_error("'" + t + "' is not allowed in a model script", line);
  // For 'x += 1' the token '+=' matches the augmented list and gives that message; '<' gives the
  // comparison message.
  if (tok_.kind == Tok::Op) {
    if (one_of(kComparisons, t))
      syntax_error("comparisons are not allowed in a model script", line);
    if (one_of(kAugmented, t))
      syntax_error("augmented assignment ('" + t + "') is not allowed in a model script", line);
    if (one_of(kOtherOperators, t))
      syntax_error("the operator '" + t + "' is not allowed in a model script", line);
    if (t == ":=")
      syntax_error("assignment expressions (':=') are not allowed in a model script", line);
    if (t == ";")
      syntax_error("';' is not allowed in a model script: write one statement per line", line);
    if (t == "...") syntax_error("'...' is not allowed in a model script", line);
  }
  syntax_error("invalid syntax", line);
}

// After an entry of a bracketed list: a comma, or the closing bracket (which stays for the caller).
void Parser::comma_or(std::string_view close) {
  // A trailing comma is accepted: after 'a,' the caller's loop sees the closing bracket and stops.
  if (tok_.is_op(","))
    advance();
  else if (!tok_.is_op(close))
    unexpected();
}

void Parser::expect_op(std::string_view op) {
  if (!tok_.is_op(op)) unexpected();
  advance();
}

void Parser::expect_statement_end() {
  // The newline is consumed, but the end of input stays, so the next statement() call sees it and
  // returns nullptr.
  if (tok_.kind == Tok::Newline)
    advance();
  else if (tok_.kind != Tok::End)
    unexpected();
}

std::string Parser::identifier() {
  // Refuses keywords, so 'True' or 'if' cannot be a name, an attribute or an imported name.
  if (tok_.kind != Tok::Name || is_keyword(tok_.text)) unexpected();
  std::string name = tok_.text;
  advance();
  return name;
}

// begin is the offset of the node's first token and end is the end of the last consumed token, so
// src_.substr(begin, end - begin) is the node's exact text. check_target depends on this.
ExprPtr Parser::finish(ExprPtr e, size_t begin) const {
  e->begin = begin;
  e->end = prev_end_;
  return e;
}

ExprPtr Parser::constant(Value v, size_t begin) {
  auto e = node(Expr::Kind::Constant);
  e->value = std::move(v);
  return finish(std::move(e), begin);
}

// ---------------------------------------------------------------------------------------------------
// Statements

std::unique_ptr<Stmt> Parser::statement() {
  if (tok_.kind == Tok::End) return nullptr;
  const int line = tok_.line;
  std::unique_ptr<Stmt> st;
  if (tok_.is_name("import")) {
    st = import_statement();
  } else if (tok_.is_name("from")) {
    st = from_import_statement();
  } else if (tok_.is_op("@")) {
    syntax_error("decorators are not allowed in a model script", line);
  } else {
    st = std::make_unique<Stmt>();
    // The left side is parsed as an ordinary expression list. Only the token after it tells an
    // assignment from an expression statement; only then is the parsed expression checked as a
    // target.
    ExprPtr first = expression_list();
    if (tok_.is_op("=")) {
      check_target(*first, line);
      advance();
      st->kind = Stmt::Kind::Assign;
      st->target = std::move(first);
      st->value = expression_list();
      // Another '=' here means the statement was 'a = b = c'.
      if (tok_.is_op("="))
        syntax_error("chained assignment is not allowed in a model script", tok_.line);
    } else if (tok_.is_op(":")) {
      // A ':' after an expression, as in 'x: int = 1', is an annotation.
      syntax_error("annotations are not allowed in a model script", tok_.line);
    } else {
      st->kind = Stmt::Kind::Expression;
      st->value = std::move(first);
    }
  }
  st->line = line;
  expect_statement_end();
  return st;
}

std::string Parser::dotted_name() {
  // The lexer gives '...' as one token, so 'from ... import x' is caught through it as well as
  // through '.'.
  if (tok_.is_op(".") || tok_.is_op("..."))
    syntax_error("relative imports are not allowed in a model script", tok_.line);
  std::string name = identifier();
  // Each dot must be followed by a name: 'a.b.c' gives "a.b.c", while 'a.' ends the parse at the
  // token after the dot.
  while (tok_.is_op(".")) {
    advance();
    name += '.';
    name += identifier();
  }
  return name;
}

std::unique_ptr<Stmt> Parser::import_statement() {
  auto st = std::make_unique<Stmt>();
  st->kind = Stmt::Kind::Import;
  advance();  // import
  st->modules.push_back(dotted_name());
  while (tok_.is_op(",")) {
    advance();
    st->modules.push_back(dotted_name());
  }
  return st;
}

std::unique_ptr<Stmt> Parser::from_import_statement() {
  auto st = std::make_unique<Stmt>();
  st->kind = Stmt::Kind::FromImport;
  advance();  // from
  st->modules.push_back(dotted_name());
  if (!tok_.is_name("import")) unexpected();
  advance();
  // Nothing may follow the star; expect_statement_end() in statement() refuses anything after it.
  if (tok_.is_op("*")) {
    st->star = true;
    advance();
    return st;
  }
  // Parentheses let the name list end with a comma, as in 'from m import (a, b,)'. Without them, a
  // comma must be followed by another name.
  const bool parenthesized = tok_.is_op("(");
  if (parenthesized) advance();
  for (;;) {
    st->names.push_back(identifier());
    if (!tok_.is_op(",")) break;
    advance();
    if (parenthesized && tok_.is_op(")")) break;
    if (!parenthesized && (tok_.kind == Tok::Newline || tok_.kind == Tok::End))
      syntax_error("trailing comma not allowed without surrounding parentheses", tok_.line);
  }
  if (parenthesized) expect_op(")");
  return st;
}

// A name, an attribute or an item; the language assigns one target at a time.
void Parser::check_target(const Expr& e, int line) const {
  // Only the last trailer decides: 'f(x).y = 1' is an attribute and accepted, while 'a.f() = 1'
  // ends in a call and is refused.
  switch (e.kind) {
    case Expr::Kind::Name:
      return;
    case Expr::Kind::Postfix:
      if (e.trailers.back().kind == Trailer::Kind::Call)
        syntax_error("cannot assign to function call", line);
      return;
    case Expr::Kind::Constant: {
      // True, False and None are parsed as constants, like literals, so their source text is what
      // separates them from '1' or '"s"' in the message.
      const std::string_view text = src_.substr(e.begin, e.end - e.begin);
      if (text == "True" || text == "False" || text == "None")
        syntax_error("cannot assign to " + std::string(text), line);
      syntax_error("cannot assign to literal", line);
    }
    // 'a, b = ...' reaches here as a Tuple built by expression_list().
    case Expr::Kind::Tuple:
    case Expr::Kind::List:
      syntax_error("assignment to several targets at once is not allowed in a model script", line);
    case Expr::Kind::Dict:
      syntax_error("cannot assign to dict literal", line);
    default:
      syntax_error("cannot assign to expression", line);
  }
}

// ---------------------------------------------------------------------------------------------------
// Expressions

ExprPtr Parser::whole_expression() {
  // The whole text must be one expression list, optionally followed by one newline and then the
  // end of input.
  if (tok_.kind == Tok::End) syntax_error("invalid syntax", tok_.line);
  ExprPtr e = expression_list();
  if (tok_.kind == Tok::Newline) advance();
  if (tok_.kind != Tok::End) unexpected();
  return e;
}

ExprPtr Parser::whole_target() {
  const int line = tok_.line;
  ExprPtr e = whole_expression();
  check_target(*e, line);
  return e;
}

// Used after a comma in expression_list(), to tell a trailing comma from one that is followed by
// another item. '*', '**' and '~' count as starts, so such an item is refused with its own message
// rather than quietly ending the tuple.
bool Parser::can_start_expression() const {
  switch (tok_.kind) {
    case Tok::Name:
    case Tok::Number:
    case Tok::String:
      return true;
    case Tok::Op: {
      const std::string& t = tok_.text;
      return t == "(" || t == "[" || t == "{" || t == "-" || t == "+" || t == "*" || t == "**" ||
             t == "~";
    }
    default:
      return false;
  }
}

ExprPtr Parser::expression_list() {
  const size_t begin = tok_.begin;
  ExprPtr first = expression();
  if (!tok_.is_op(",")) return first;
  auto tuple = node(Expr::Kind::Tuple);
  tuple->items.push_back(std::move(first));
  while (tok_.is_op(",")) {
    advance();
    // A comma followed by a token that cannot start an expression ends the tuple, so 'x = 1,'
    // assigns a one-item tuple.
    if (!can_start_expression()) break;
    tuple->items.push_back(expression());
  }
  return finish(std::move(tuple), begin);
}

// Comparisons, boolean operators and conditional expressions are not part of the language: after an
// arithmetic expression the caller finds the token it does not expect and names it.
ExprPtr Parser::expression() {
  return arith(true);
}

// One level of left-associative operators, kept flat: + and - (sum) or * and / (term).
ExprPtr Parser::arith(bool sum) {
  const size_t begin = tok_.begin;
  // The sum level takes term-level operands and the term level takes unary operands, so '*' binds
  // tighter. For example, '1 + 2 * 3' gives Arith{1, Arith{2, 3; "*"}; "+"}. ops holds one
  // character per operator, so items has one more entry than ops.
  const auto operand = [&] { return sum ? arith(false) : unary(); };
  const char* const ops = sum ? "+-" : "*/";
  const auto at_op = [&] {
    // Only one-character operators match, so '//' is left for the caller, which reports it through
    // unexpected().
    return tok_.kind == Tok::Op && tok_.text.size() == 1 && std::strchr(ops, tok_.text[0]);
  };
  ExprPtr first = operand();
  if (!at_op()) return first;
  auto chain = node(Expr::Kind::Arith);
  chain->items.push_back(std::move(first));
  while (at_op()) {
    chain->ops += tok_.text[0];
    advance();
    chain->items.push_back(operand());
  }
  return finish(std::move(chain), begin);
}

ExprPtr Parser::unary() {
  const size_t begin = tok_.begin;
  // Refusing '*' and '**' here also covers them as call arguments and as list items.
  if (tok_.is_op("*") || tok_.is_op("**"))
    syntax_error("'" + tok_.text + "' unpacking is not allowed in a model script", tok_.line);
  // A leading '+' or '-' recurses, so '--x' nests two Unary nodes. The guard counts each one, so a
  // long run of signs cannot exhaust the stack.
  if (!tok_.is_op("-") && !tok_.is_op("+")) return power();
  const char op = tok_.text[0];
  DepthGuard guard(*this);
  advance();
  // The most negative int is written as a minus before 9223372036854775808.
  if (op == '-' && tok_.kind == Tok::Number && tok_.int64_min_magnitude) {
    const Token literal = tok_;
    advance();
    if (tok_.is_op("**") || tok_.is_op(".") || tok_.is_op("(") || tok_.is_op("["))
      int_literal_too_large(src_.substr(literal.begin, literal.end - literal.begin), literal.line);
    return constant(Value(std::numeric_limits<int64_t>::min()), begin);
  }
  auto e = node(Expr::Kind::Unary);
  e->op = op;
  e->items.push_back(unary());
  return finish(std::move(e), begin);
}

// The power operator binds tighter than a unary operator on its left: -2 ** 2 == -4, 2 ** -1 ==
// 0.5.
ExprPtr Parser::power() {
  const size_t begin = tok_.begin;
  ExprPtr base = postfix();
  if (!tok_.is_op("**")) return base;
  advance();
  DepthGuard guard(*this);
  auto e = node(Expr::Kind::Power);
  e->items.push_back(std::move(base));
  // The exponent is parsed by unary(), so '2 ** -1' is accepted and '2 ** 3 ** 2' nests to the
  // right as Power{2, Power{3, 2}}.
  e->items.push_back(unary());
  return finish(std::move(e), begin);
}

ExprPtr Parser::postfix() {
  const size_t begin = tok_.begin;
  ExprPtr primary = atom();
  // A plain atom is returned unwrapped. Only a trailer creates a Postfix node, whose trailers keep
  // each '.name', '[key]' and '(args)' in source order.
  if (!tok_.is_op(".") && !tok_.is_op("[") && !tok_.is_op("(")) return primary;
  auto e = node(Expr::Kind::Postfix);
  e->items.push_back(std::move(primary));
  for (;;) {
    Trailer t;
    if (tok_.is_op(".")) {
      advance();
      t.kind = Trailer::Kind::Attribute;
      t.name = identifier();
    } else if (tok_.is_op("[")) {
      // The guard lasts only for this trailer, so 'a[b][c]' counts one level at a time, while
      // 'a[b[c]]' counts two.
      DepthGuard guard(*this);
      advance();
      // A ':' right after '[' or after the key marks a slice, as in 'a[:2]' or 'a[1:]'.
      if (tok_.is_op(":")) syntax_error("slices are not allowed in a model script", tok_.line);
      t.kind = Trailer::Kind::Item;
      t.key = expression_list();
      if (tok_.is_op(":")) syntax_error("slices are not allowed in a model script", tok_.line);
      expect_op("]");
    } else if (tok_.is_op("(")) {
      DepthGuard guard(*this);
      advance();
      t.kind = Trailer::Kind::Call;
      call_arguments(t);
    } else {
      break;
    }
    e->trailers.push_back(std::move(t));
  }
  return finish(std::move(e), begin);
}

void Parser::call_arguments(Trailer& call) {
  bool keyword_seen = false;
  while (!tok_.is_op(")")) {
    const int line = tok_.line;
    ExprPtr value = expression();
    // A keyword is recognised after the fact: the name is parsed as an expression, and a following
    // '=' turns it into the keyword. So 'f(x=1)' stores "x" with the value 1, while 'f(a.b=1)' is
    // refused.
    if (tok_.is_op("=")) {
      if (value->kind != Expr::Kind::Name)
        syntax_error("expression cannot contain assignment, perhaps you meant \"==\"?", line);
      // A linear search over the arguments so far: 'f(x=1, x=2)' is refused at the second.
      for (const Arg& a : call.args)
        if (a.keyword == value->name) syntax_error("keyword argument repeated: " + a.keyword, line);
      advance();
      call.args.push_back({value->name, expression()});
      keyword_seen = true;
    } else {
      if (keyword_seen) syntax_error("positional argument follows keyword argument", line);
      // An empty keyword marks a positional argument.
      call.args.push_back({"", std::move(value)});
    }
    comma_or(")");
  }
  advance();  // )
}

ExprPtr Parser::atom() {
  const size_t begin = tok_.begin;
  switch (tok_.kind) {
    case Tok::Name: {
      if (tok_.text == "True" || tok_.text == "False" || tok_.text == "None") {
        // None makes a default-constructed Value; True and False make bool values.
        Value v = tok_.text == "None" ? Value() : Value(tok_.text == "True");
        advance();
        return constant(std::move(v), begin);
      }
      if (is_keyword(tok_.text)) unexpected();
      auto e = node(Expr::Kind::Name);
      e->name = tok_.text;
      advance();
      return finish(std::move(e), begin);
    }
    case Tok::Number: {
      // This magnitude is valid only right after a minus, which unary() folds first, so alone it
      // is refused.
      if (tok_.int64_min_magnitude)
        int_literal_too_large(src_.substr(tok_.begin, tok_.end - tok_.begin), tok_.line);
      Value v = tok_.number;
      advance();
      return constant(std::move(v), begin);
    }
    case Tok::String: {
      // Adjacent literals form one text, as in Python.
      std::string text;
      // '"a" "b"' gives the constant "ab", and its span covers both literals.
      while (tok_.kind == Tok::String) {
        text += tok_.text;
        advance();
      }
      return constant(Value(std::move(text)), begin);
    }
    case Tok::Op:
      if (tok_.is_op("(")) return parenthesized();
      if (tok_.is_op("[")) return list_display();
      if (tok_.is_op("{")) return dict_display();
      // Any other operator where an operand should start is named by unexpected(), for example '~'
      // or ')'.
      unexpected();
    default:
      unexpected();
  }
}

ExprPtr Parser::parenthesized() {
  // '()' is an empty tuple and '(x,)' a one-item tuple. '(x)' returns x itself, with the span of x
  // inside the parentheses.
  const size_t begin = tok_.begin;
  DepthGuard guard(*this);
  advance();
  auto tuple = node(Expr::Kind::Tuple);
  if (tok_.is_op(")")) {
    advance();
    return finish(std::move(tuple), begin);
  }
  ExprPtr first = expression();
  if (tok_.is_op(")")) {
    advance();
    return first;
  }
  // After the first item, only ')' or ',' may follow.
  if (!tok_.is_op(",")) unexpected();
  tuple->items.push_back(std::move(first));
  while (tok_.is_op(",")) {
    advance();
    if (tok_.is_op(")")) break;
    tuple->items.push_back(expression());
  }
  expect_op(")");
  return finish(std::move(tuple), begin);
}

ExprPtr Parser::list_display() {
  const size_t begin = tok_.begin;
  DepthGuard guard(*this);
  advance();
  auto list = node(Expr::Kind::List);
  // '[]' gives an empty list, and a trailing comma is allowed: '[1, 2,]' has two items.
  while (!tok_.is_op("]")) {
    list->items.push_back(expression());
    comma_or("]");
  }
  advance();
  return finish(std::move(list), begin);
}

ExprPtr Parser::dict_display() {
  const size_t begin = tok_.begin;
  DepthGuard guard(*this);
  advance();
  auto dict = node(Expr::Kind::Dict);
  while (!tok_.is_op("}")) {
    // Keys and values alternate in items, so '{"a": 1, "b": 2}' stores four items, with the keys
    // at even positions.
    ExprPtr key = expression();
    if (!tok_.is_op(":")) {
      // A first entry followed by ',' or '}' is a set such as '{1}'. The same after a full pair,
      // as in '{"a": 1, "b"}', is a missing ':'.
      if (dict->items.empty() && (tok_.is_op(",") || tok_.is_op("}")))
        syntax_error("sets are not allowed in a model script", tok_.line);
      if (tok_.is_op(",") || tok_.is_op("}"))
        syntax_error("':' expected after dictionary key", tok_.line);
      unexpected();
    }
    advance();
    dict->items.push_back(std::move(key));
    dict->items.push_back(expression());
    comma_or("}");
  }
  advance();
  return finish(std::move(dict), begin);
}

}  // namespace velm::internal
