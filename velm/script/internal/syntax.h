// The syntax of the model-script language: source preparation, tokens, the syntax tree and the
// parser. Private to velm/script; the interpreter walks the tree.
//
//   std::string source = internal::prepare_source(text);   // size, encoding and line-end checks
//   internal::Parser parser(source);
//   while (auto stmt = parser.statement()) { ... }
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velm/core/value.h"

namespace velm::internal {

// Checks the size, the encoding (UTF-8 without NUL characters) and returns the text with a leading
// byte order mark removed and every line end written as "\n". `what` names the text in the
// encoding message ("the script is not UTF-8 text (byte 0xff)").
std::string prepare_source(std::string_view text, std::string_view what = "the script");

// Raises SyntaxError with the line.
[[noreturn]] void syntax_error(const std::string& message, int line);
// Raises OverflowError for an integer literal beyond 64 bits.
[[noreturn]] void int_literal_too_large(std::string_view literal, int line);

// ---------------------------------------------------------------------------------------------------
// Tokens

enum class Tok { Name, Number, String, Op, Newline, End };

struct Token {
  Tok kind = Tok::End;
  std::string text;  // Name: the identifier; Op: the operator; String: the decoded text
  Value number;      // Number: an int or a real
  // Number: the literal 9223372036854775808, which is only valid right after a unary minus.
  bool int64_min_magnitude = false;
  int line = 1;
  size_t begin = 0;  // byte offsets of the token in the source
  size_t end = 0;

  bool is_op(std::string_view op) const {
    return kind == Tok::Op && text.size() == op.size() && text[0] == op[0] && text == op;
  }
  bool is_name(std::string_view name) const { return kind == Tok::Name && text == name; }
};

// Python's hard keywords: names that can never be a script name.
bool is_keyword(std::string_view name);

class Lexer {
 public:
  // `source` comes from prepare_source and must outlive the lexer.
  explicit Lexer(std::string_view source) : src_(source) {}
  Token next();

 private:
  struct Opener {
    char bracket;
    int line;
  };

  bool at_end() const { return pos_ >= src_.size(); }
  char peek(size_t ahead = 0) const {
    return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0';
  }
  bool skip_blank_lines();
  Token make(Tok kind, size_t begin);
  Token name_or_prefixed_string(size_t begin);
  Token number(size_t begin);
  Token string(size_t begin, bool raw);
  Token op(size_t begin);
  void escape(std::string& out);

  std::string_view src_;
  size_t pos_ = 0;
  int line_ = 1;
  bool line_start_ = true;          // the next token starts a logical line
  bool logical_line_open_ = false;  // a token of the current logical line has been given
  std::vector<Opener> open_;        // brackets not yet closed
};

// ---------------------------------------------------------------------------------------------------
// Syntax tree

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Arg {
  std::string keyword;  // empty for a positional argument
  ExprPtr value;
};

struct Trailer {
  enum class Kind { Attribute, Item, Call };
  Kind kind = Kind::Attribute;
  std::string name;       // Attribute
  ExprPtr key;            // Item
  std::vector<Arg> args;  // Call
};

struct Expr {
  enum class Kind { Constant, Name, Tuple, List, Dict, Unary, Arith, Power, Postfix };
  Kind kind = Kind::Constant;
  size_t begin = 0;  // source span
  size_t end = 0;
  Value value;       // Constant
  std::string name;  // Name
  char op = 0;       // Unary: '-' or '+'
  // Tuple, List: the entries; Dict: key, value, key, value, ...; Unary: the operand; Arith: the
  // operands; Power: base and exponent; Postfix: the primary.
  std::vector<ExprPtr> items;
  // Arith: the operator before each operand after the first ('+', '-', '*' or '/'). Chains of one
  // level are flat, so a long sum does not nest.
  std::string ops;
  std::vector<Trailer> trailers;  // Postfix: attributes, items and calls, left to right
};

struct Stmt {
  enum class Kind { Expression, Assign, Import, FromImport };
  Kind kind = Kind::Expression;
  int line = 1;
  ExprPtr target;                    // Assign
  ExprPtr value;                     // Expression, Assign
  std::vector<std::string> modules;  // Import: the modules; FromImport: the one module
  std::vector<std::string> names;    // FromImport: the names, empty with `*`
  bool star = false;                 // FromImport: `from M import *`
};

// ---------------------------------------------------------------------------------------------------
// Parser

class Parser {
 public:
  // `source` comes from prepare_source and must outlive the parser.
  explicit Parser(std::string_view source);

  // The next statement, or nullptr at the end of the script.
  std::unique_ptr<Stmt> statement();
  // One expression (or a bare tuple) that fills the whole source, surrounded by blank lines at
  // most.
  ExprPtr whole_expression();
  // As whole_expression, and checked to be something a value can be assigned to.
  ExprPtr whole_target();

  std::string_view source() const { return src_; }

 private:
  class DepthGuard;

  void advance();
  [[noreturn]] void unexpected() const;
  void expect_op(std::string_view op);
  void comma_or(std::string_view close);
  void expect_statement_end();
  void check_target(const Expr& e, int line) const;
  std::string identifier();

  std::string dotted_name();
  std::unique_ptr<Stmt> import_statement();
  std::unique_ptr<Stmt> from_import_statement();

  ExprPtr expression_list();  // expr (',' expr)* [','] -- a tuple when there is a comma
  ExprPtr expression();
  ExprPtr arith(bool sum);
  ExprPtr unary();
  ExprPtr power();
  ExprPtr postfix();
  ExprPtr atom();
  ExprPtr constant(Value v, size_t begin);
  ExprPtr parenthesized();
  ExprPtr list_display();
  ExprPtr dict_display();
  void call_arguments(Trailer& call);
  bool can_start_expression() const;
  ExprPtr finish(ExprPtr e, size_t begin) const;

  std::string_view src_;
  Lexer lexer_;
  Token tok_;
  size_t prev_end_ = 0;  // end of the last token consumed
  int depth_ = 0;        // nesting of brackets, calls and unary operators
};

}  // namespace velm::internal
