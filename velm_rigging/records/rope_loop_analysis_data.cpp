#include "velm_rigging/records/rope_loop_analysis_data.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <system_error>

#include "velm/core/checks.h"
#include "velm/core/errors.h"
#include "velm/core/script_names.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"

namespace velm_rigging {

namespace {

using velm::Value;

constexpr const char* kInvalidToleranceMessage =
    "Invalid length tolerance string. Must be of the form 'x[.y]d', 'x[.y]%', or 'x[.y]'. For "
    "example 2%, got ";

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads a plain decimal real, blanks around it allowed: [sign] digits with an optional point (at
// least one digit in all) [e|E [sign] digits]. Words such as nan or inf, digit separators and
// anything else are refused, and so is a number too large for a real: a tolerance must be a finite
// length.
std::optional<double> read_decimal(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);

  size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t number_start = i;

  // Mantissa digits, and the decimal exponent of the first significant one (to tell an overflow
  // from an underflow below).
  size_t digits = 0;
  bool significant = false;
  int64_t leading_exponent = 0;
  const size_t int_start = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  const size_t int_end = i;
  digits += int_end - int_start;
  for (size_t k = int_start; !significant && k < int_end; ++k)
    if (text[k] != '0') {
      significant = true;
      leading_exponent = static_cast<int64_t>(int_end - k) - 1;
    }
  if (i < text.size() && text[i] == '.') {
    ++i;
    const size_t frac_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    digits += i - frac_start;
    for (size_t k = frac_start; !significant && k < i; ++k)
      if (text[k] != '0') {
        significant = true;
        leading_exponent = -1 - static_cast<int64_t>(k - frac_start);
      }
  }
  if (digits == 0) return std::nullopt;

  int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent_negative = text[i++] == '-';
    const size_t exp_start = i;
    for (; i < text.size() && is_digit(text[i]); ++i)
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
    if (i == exp_start) return std::nullopt;
    if (exponent_negative) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;

  // from_chars reads the C locale's form whatever the process locale; it takes no leading '+'.
  const char* first = text.data() + number_start;
  const char* last = text.data() + text.size();
  double x = 0.0;
  const auto [end, ec] = std::from_chars(first, last, x, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    if (significant && leading_exponent + exponent > 0)
      return std::nullopt;  // beyond the largest real
    x = 0.0;                // below the smallest one
  } else if (ec != std::errc() || end != last) {
    return std::nullopt;
  }
  return negative ? -x : x;
}

enum class ToleranceForm { Diameters, Percent, Metres };
struct Tolerance {
  ToleranceForm form;
  double x;
};

// The form is told by the very last character: "d" rope diameters, "%" per cent, else metres. A
// text that reads as a number as a whole never ends in "d" or "%", so the order of the tests does
// not matter.
std::optional<Tolerance> read_tolerance(std::string_view text) {
  if (!text.empty() && (text.back() == 'd' || text.back() == '%')) {
    const auto form = text.back() == 'd' ? ToleranceForm::Diameters : ToleranceForm::Percent;
    if (auto x = read_decimal(text.substr(0, text.size() - 1))) return Tolerance{form, *x};
    return std::nullopt;
  }
  if (auto x = read_decimal(text)) return Tolerance{ToleranceForm::Metres, *x};
  return std::nullopt;
}

Tolerance tolerance_or_throw(const std::string& text) {
  if (auto t = read_tolerance(text)) return *t;
  throw velm::ValueError(kInvalidToleranceMessage + text);
}

// A tolerance that reads, and that a sling can have: a percentage of its length must stay below
// the whole length, or the length it varies to would be nothing or less.
void check_tolerance(const std::string& text) {
  const Tolerance t = tolerance_or_throw(text);
  if (t.form == ToleranceForm::Percent && !(std::abs(t.x) < 100))
    throw velm::ValueError(
        "length_tolerance_str must be a percentage of the length below 100%, got " +
        velm::repr_str(text));
}

// A rope diameter as a report shows it: 40 and 40.0 both read "40", 40.5 reads "40.5".
std::string diameter_text(double diameter_mm) {
  std::string text = velm::repr_real(diameter_mm);
  if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
  return text;
}

}  // namespace

double RopeLoopAnalysisData::length_tolerance_m(double length, double diameter_mm) const {
  const Tolerance t = tolerance_or_throw(length_tolerance_str);
  switch (t.form) {
    case ToleranceForm::Diameters:
      return diameter_mm * t.x / 1000;
    case ToleranceForm::Percent:
      return length * t.x / 100;
    case ToleranceForm::Metres:
      break;
  }
  return t.x;
}

Value RopeLoopAnalysisData::length_tolerance_human_readable(double length,
                                                            double diameter_mm) const {
  const Tolerance t = tolerance_or_throw(length_tolerance_str);
  switch (t.form) {
    case ToleranceForm::Diameters:
      return Value(velm::repr_real(t.x) + " x " + diameter_text(diameter_mm) + "mm");
    case ToleranceForm::Percent:
      return Value(velm::repr_real(t.x) + "% of " + velm::pyformat("{:.3f}", Value(length)) + "m");
    case ToleranceForm::Metres:
      break;
  }
  return Value(t.x);
}

void RopeLoopAnalysisData::check_and_set_length_tolerance(const std::string& value) {
  check_tolerance(value);
  length_tolerance_str = value;
}

namespace {

// A partial factor of the code check divides the breaking load: below 1 it would allow more than
// the rope holds.
void check_factor(const velm::Num& value, const std::string& name) {
  velm::assert1f(value, name);
  if (!(value.value() >= 1))
    throw velm::ValueError(name + " should be 1 or larger, got " + value.repr());
}

}  // namespace

bool RopeLoopAnalysisData::operator==(const RopeLoopAnalysisData& other) const {
  return Record::equals(other);
}

const velm::ClassInfo& RopeLoopAnalysisData::static_class_info() {
  using velm::BoundArgs;
  using Self = RopeLoopAnalysisData;
  static const velm::ClassInfo info =
      velm::ClassBuilder<Self>("RopeLoopAnalysisData")
          .checked_record_field("lifting", &Self::lifting, check_factor)
          .checked_record_field("consequence", &Self::consequence, check_factor)
          .checked_record_field("material", &Self::material, check_factor)
          .checked_record_field("termination", &Self::termination, check_factor)
          .checked_record_field("wear_and_application", &Self::wear_and_application, check_factor)
          .record_field("apply_bending_losses", &Self::apply_bending_losses)
          .checked_record_field(
              "length_tolerance_str", &Self::length_tolerance_str,
              [](const std::string& value, const std::string&) { check_tolerance(value); })
          .record_field("group_id", &Self::group_id)
          .record_constructor()
          .method("length_tolerance_m", {"length", "diameter_mm"},
                  [](Self& self, const BoundArgs& a) {
                    return Value(self.length_tolerance_m(a.get<double>("length"),
                                                         a.get<double>("diameter_mm")));
                  })
          .method("length_tolerance_human_readable", {"length", "diameter_mm"},
                  [](Self& self, const BoundArgs& a) {
                    return self.length_tolerance_human_readable(a.get<double>("length"),
                                                                a.get<double>("diameter_mm"));
                  })
          .method("check_and_set_length_tolerance", {"value"},
                  [](Self& self, const BoundArgs& a) {
                    self.check_and_set_length_tolerance(a.get<std::string>("value"));
                    return Value();
                  })
          .build();
  return info;
}

namespace rope_loop_analysis_data {

void register_module() {
  const velm::ClassInfo& info = RopeLoopAnalysisData::static_class_info();
  velm::VELM_ADDITIONAL_RUNTIME_MODULES().set("RopeLoopAnalysisData", &info);
  velm::expose("velm_rigging.rope_loop_analysis_data", "RopeLoopAnalysisData",
               velm::class_value(info));
}

}  // namespace rope_loop_analysis_data

}  // namespace velm_rigging
