// Failure kinds of the host and the package.
//
// Every failure is a velm::Error of a kind named as the system names it ("ValueError", ...),
// carrying the system's message text exactly. A model-script runner adds the line on which the
// failure happened.
//
//   throw velm::ValueError("Length should be positive");
//   velm::check(count > 0, "Need at least one connection");   // AssertionError on failure
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velm {

class Error : public std::exception {
 public:
  Error(std::string kind, std::string message);

  const std::string& kind() const { return kind_; }
  const std::string& message() const { return message_; }
  // "Kind: message"
  const char* what() const noexcept override { return what_.c_str(); }

  // Adds " (where)" after the message and before a hint that follows it ("\n\nhint: ..."): a
  // failure in a file that another one loads says where in that file it happened, and the
  // loader's line follows.
  void add_location(const std::string& where);

  // Line of the model script on which the failure happened, when it happened in one.
  std::optional<int> line;

 private:
  std::string kind_;
  std::string message_;
  std::string what_;

  void set_what();
};

#define VELM_ERROR_KIND(Name)                                                     \
  class Name : public Error {                                                     \
   public:                                                                        \
    explicit Name(std::string message = {}) : Error(#Name, std::move(message)) {} \
  };

VELM_ERROR_KIND(ValueError)
VELM_ERROR_KIND(TypeError)
VELM_ERROR_KIND(AssertionError)
VELM_ERROR_KIND(NotImplementedError)
VELM_ERROR_KIND(KeyError)
VELM_ERROR_KIND(IndexError)
VELM_ERROR_KIND(ZeroDivisionError)
VELM_ERROR_KIND(FileNotFoundError)
VELM_ERROR_KIND(AttributeError)
VELM_ERROR_KIND(NameError)
VELM_ERROR_KIND(SyntaxError)
VELM_ERROR_KIND(ModuleNotFoundError)
VELM_ERROR_KIND(RuntimeError)

#undef VELM_ERROR_KIND

// What a message holds between its text and the hint that follows it: "No node with name 'skid'"
// + kHintSeparator + "did you mean 'Skid'?".
inline constexpr std::string_view kHintSeparator = "\n\nhint: ";

// A hint as it follows a message, kHintSeparator and the hint:
//   throw ValueError("No node with name 'skid'" + hint_line("did you mean 'Skid'?"));
inline std::string hint_line(std::string_view hint) {
  return std::string(kHintSeparator).append(hint);
}

// A text that holds a failure, as every program shows it (standard error, the studio's console,
// its error line and status line, a panel's error line): each hint on the line after the text it
// follows, with no blank line between ("No node with name 'skid'\nhint: did you mean 'Skid'?").
// Messages keep their kHintSeparator; only what is shown is laid out so.
std::string hint_on_next_line(std::string_view text);

// A failure as every program shows it: "<Kind>: <message>", then " (line N)" where the failure
// happened on a line of a script and `with_line` asks for it, then the hint, laid out as
// hint_on_next_line lays it out:
//
//   ValueError: No node with name 'skid' (line 2)
//   hint: did you mean 'Skid'?
std::string shown_error(const Error& e, bool with_line = true);

// An assertion failure: raises AssertionError with the message when the condition does not hold.
inline void check(bool condition, const std::string& message = {}) {
  if (!condition) throw AssertionError(message);
}

}  // namespace velm
