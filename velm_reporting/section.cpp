#include "velm_reporting/section.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <filesystem>
#include <mutex>

#include "velm/core/channels.h"
#include "velm/core/errors.h"
#include "velm/core/out_of_memory.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/core/version.h"
#include "velm/script/interpreter.h"

namespace velm_reporting {

namespace {

constexpr const char* kLogger = "velm_reporting";

void default_feedback(const std::string& text) {
  velm::log_info(kLogger, text);
}

// Feedback of a section whose report may be gone by then: it goes to the log instead.
void feedback_to(const std::weak_ptr<Report>& report, const std::string& text) {
  if (const auto r = report.lock())
    r->feedback(text);
  else
    default_feedback(text);
}

bool stop_requested_of(const std::weak_ptr<Report>& report) {
  const auto r = report.lock();
  return r && r->stop_requested();
}

void add_error_heading(PdfReport& pdf, const std::string& section_name, const std::string& kind,
                       const std::string& message) {
  std::string text = "Error in section " + escape(section_name) + ": " + escape(kind) + ": ";
  for (const char c : escape(message)) text += c == '\n' ? std::string("<br>") : std::string(1, c);
  pdf.add(Heading(std::move(text), 1));
}

// The first value within `v` that the stored form cannot hold (anything but None, bools, numbers,
// texts and tuples, lists and dicts of them), or null.
const velm::Value* not_storable(const velm::Value& v) {
  if (v.is_sequence()) {
    for (const velm::Value& item : v.items())
      if (const velm::Value* bad = not_storable(item)) return bad;
    return nullptr;
  }
  if (v.is_dict()) {
    for (const auto& [key, value] : v.as_dict().items) {
      if (const velm::Value* bad = not_storable(key)) return bad;
      if (const velm::Value* bad = not_storable(value)) return bad;
    }
    return nullptr;
  }
  return v.is_object() ? &v : nullptr;
}

// The local date as "2025-03-14".
std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

const std::string kPairsMessage =
    "Stored report sections must be a list of (class name, settings) pairs";

}  // namespace

std::pair<FeedbackFunc, TerminateFunc> get_or_make_feedback_and_terminate_funcs(
    FeedbackFunc feedback, TerminateFunc terminate) {
  if (!feedback) feedback = [](const std::string&) {};
  if (!terminate) terminate = [] { return false; };
  return {std::move(feedback), std::move(terminate)};
}

// ---------------------------------------------------------------------------------------------------
// Report

std::shared_ptr<Report> Report::create(std::shared_ptr<velm::Scene> scene, std::string title) {
  if (!scene) throw velm::ValueError("A report needs a scene");
  std::shared_ptr<Report> report(new Report());
  report->_scene = std::move(scene);
  report->title = std::move(title);
  report->feedback_sink_ = default_feedback;
  return report;
}

PageFooter Report::page_footer() const {
  return {std::filesystem::path(model_file).filename().string(), today(),
          std::string("velm ") + velm::version()};
}

const velm::ClassInfo& Report::static_class_info() {
  static const velm::ClassInfo info = velm::ClassBuilder<Report>("Report").build();
  return info;
}

void Report::add_section(std::shared_ptr<Section> section) {
  if (!section) throw velm::ValueError("No section given");
  if (section->velm_report().get() != this)
    throw velm::ValueError("The section " + velm::repr_str(section->name()) +
                           " was made for another report");
  sections_.push_back(std::move(section));
}

std::shared_ptr<Section> Report::add_new_section(const std::string& class_name) {
  auto section = make_section(class_name, velm::Value::dict());
  sections_.push_back(section);
  return section;
}

void Report::remove_section(std::size_t index) {
  if (index >= sections_.size()) throw velm::IndexError("list index out of range");
  sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(index));
}

std::shared_ptr<Section> Report::make_section(const std::string& name,
                                              const velm::Value& settings) {
  const auto self = std::static_pointer_cast<Report>(shared_from_this());
  const velm::ClassInfo* const* info = velm::VELM_ADDITIONAL_RUNTIME_MODULES().find(name);
  if (!info) {
    // The classes there are, and the one that may have been meant.
    std::vector<std::string> sections;
    for (const auto& [known, class_info] : velm::VELM_ADDITIONAL_RUNTIME_MODULES())
      if (class_info->is_subclass_of(Section::static_class_info())) sections.push_back(known);
    std::string hint = velm::did_you_mean(name, sections);
    if (!hint.empty()) hint += " ";
    hint += "The report section classes: ";
    for (size_t i = 0; i < sections.size(); ++i)
      hint += (i ? ", " : "") + velm::repr_str(sections[i]);
    if (sections.empty()) hint += "none";
    throw velm::ValueError("Unknown report section class " + velm::repr_str(name) +
                           velm::hint_line(hint));
  }
  // A class that is not a section is never constructed: its constructor could make anything.
  if (!(*info)->is_subclass_of(Section::static_class_info()))
    throw velm::TypeError(name + " is not a report section");

  velm::Args args;
  args.keywords.emplace_back("velm_report", velm::Value(self));
  for (const auto& [key, value] : settings.as_dict().items) {
    if (!key.is_str()) throw velm::TypeError("keywords must be strings");
    args.keywords.emplace_back(key.as_str(), value);
  }
  auto section = (*info)->construct(args).as<Section>();
  if (!section || section->report_.lock() != self)
    throw velm::TypeError(name + " is not a report section");
  return section;
}

void Report::feedback(const std::string& text) const {
  {
    const std::lock_guard lock(last_feedback_mutex_);
    last_feedback_ = text;
  }
  if (feedback_sink_) feedback_sink_(text);
}

std::string Report::sections_to_text() const {
  velm::ValueList pairs;
  for (const auto& section : sections_) {
    const std::string& name = section->class_info().name();
    const velm::ClassInfo* const* registered = velm::VELM_ADDITIONAL_RUNTIME_MODULES().find(name);
    if (!registered || *registered != &section->class_info())
      throw velm::ValueError("Report section class " + velm::repr_str(name) +
                             " is not registered, so it could not be loaded again");
    velm::Value pair = velm::Value::tuple({name, section->as_dict()});
    const std::string settings_of = "The settings of report section " + velm::repr_str(name);
    if (!pair.items()[1].is_dict()) throw velm::TypeError(settings_of + " are not a dict");
    // What cannot be read back must not be stored as if it could.
    if (const velm::Value* bad = not_storable(pair))
      throw velm::ValueError(settings_of + " cannot be stored: " + velm::repr(*bad) +
                             " is not a plain value");
    try {
      velm::literal_eval(velm::repr(pair));
    } catch (const velm::ValueError& e) {
      throw velm::ValueError(settings_of + " cannot be stored: " + e.message());
    }
    pairs.push_back(std::move(pair));
  }
  return velm::repr(velm::Value::list(std::move(pairs)));
}

namespace {

// A warning for each setting that the settings of a stored section give more than once, naming
// the section's class, the setting and the value it keeps (the last): "Report section
// 'TackleStudySection' gives the setting YAW twice: the last value, 1.05, is used".
void warn_repeated_settings(const velm::Value& stored,
                            const std::vector<velm::RepeatedKey>& repeated) {
  std::vector<std::pair<const velm::RepeatedKey*, int>> counted;  // each key and its repetitions
  for (const velm::RepeatedKey& r : repeated) {
    const auto same = std::find_if(counted.begin(), counted.end(), [&](const auto& c) {
      return c.first->path == r.path && c.first->key == r.key;
    });
    if (same == counted.end())
      counted.emplace_back(&r, 1);
    else
      ++same->second;
  }
  for (const auto& [r, repetitions] : counted) {
    // Within the settings of section i: path (i, 1, and the keys and indices inside them).
    if (r->path.size() < 2 || !r->path[0].is_int()) continue;
    const velm::Value& entry = stored.items().at(static_cast<size_t>(r->path[0].as_int()));
    const velm::Value* kept = &entry;
    std::string setting;
    for (size_t i = 1; i < r->path.size(); ++i) {
      kept = kept->is_dict() ? kept->as_dict().find(r->path[i])
                             : &kept->items().at(static_cast<size_t>(r->path[i].as_int()));
      if (i >= 2) setting += i == 2 ? velm::str(r->path[i]) : "[" + velm::repr(r->path[i]) + "]";
    }
    kept = kept->as_dict().find(r->key);
    setting += setting.empty() ? velm::str(r->key) : "[" + velm::repr(r->key) + "]";
    const int times = repetitions + 1;
    velm::warn("Report section " + velm::repr(entry.items()[0]) + " gives the setting " + setting +
               (times == 2 ? std::string(" twice") : " " + std::to_string(times) + " times") +
               ": the last value, " + velm::repr(*kept) + ", is used");
  }
}

}  // namespace

bool is_stored_section(const velm::Value& entry) {
  return entry.is_sequence() && entry.items().size() == 2 && entry.items()[0].is_str() &&
         entry.items()[1].is_dict();
}

void Report::load_sections(const std::string& text) {
  std::vector<velm::RepeatedKey> repeated;
  const velm::Value stored = velm::literal_eval(text, &repeated);
  if (!stored.is_sequence()) throw velm::ValueError(kPairsMessage);

  // Every section is made before the first one joins the report.
  std::vector<std::shared_ptr<Section>> made;
  for (const velm::Value& entry : stored.items()) {
    if (!is_stored_section(entry)) throw velm::ValueError(kPairsMessage);
    made.push_back(make_section(entry.items()[0].as_str(), entry.items()[1]));
  }
  sections_.insert(sections_.end(), made.begin(), made.end());
  // A setting given twice is most often a mistake in one of the two: the user is told which.
  warn_repeated_settings(stored, repeated);
}

void Report::check_has_sections() const {
  if (sections_.empty())
    throw velm::ValueError(
        "Report sections must be a list of one or more (class name, settings) pairs, got " +
        sections_to_text());
}

velm::Error Report::out_of_memory_in(Section& section) const {
  // What ran out, and where: the step the section had said it was at.
  std::string message = "out of memory";
  {
    const std::lock_guard lock(last_feedback_mutex_);
    if (!last_feedback_.empty()) message += " at: " + last_feedback_;
  }
  section.fail("MemoryError: " + message);
  return velm::Error("MemoryError", message);
}

void Report::tell_warnings(Section& section) const {
  for (; section.warnings_told_ < section.warnings.size(); ++section.warnings_told_)
    if (warning_sink_) warning_sink_(section.warnings[section.warnings_told_]);
}

ProduceResult Report::produce(PdfReport& pdf_report) {
  stop_.store(false);
  // A section's state tells of this production only.
  const auto sections = sections_;
  for (const auto& section : sections) {
    section->_errored = false;
    section->failure.clear();
    section->warnings.clear();
    section->warnings_told_ = 0;
  }

  ProduceResult result;
  for (const auto& section : sections) {
    {
      const std::lock_guard lock(last_feedback_mutex_);
      last_feedback_.clear();
    }
    // An allocation that failed anywhere in the section, on any of its threads, also where the
    // failure was caught and the work went on without the memory, leaves nothing to trust.
    const velm::OutOfMemoryWatch watch;
    try {
      result.scene = section->produce_pdf(pdf_report, result.scene);
    } catch (const std::exception& e) {
      if (velm::is_out_of_memory(e)) throw out_of_memory_in(*section);
      if (const auto* error = dynamic_cast<const velm::Error*>(&e)) {
        add_error_heading(pdf_report, section->name(), error->kind(), error->message());
        section->fail(error->what());
      } else {
        // A failure outside the system's kinds still must not end the report.
        add_error_heading(pdf_report, section->name(), "RuntimeError", e.what());
        section->fail(std::string("RuntimeError: ") + e.what());
      }
    }
    if (watch.ran_out()) throw out_of_memory_in(*section);
    // Warnings a section added to its list itself reach the sink now.
    tell_warnings(*section);
    if (section->_errored) result.failed_sections.push_back(section->name());
    // The sections after a stop are not asked: the report will not be written.
    if (stop_requested()) {
      result.stopped = true;
      break;
    }
  }

  bool any_warning = false;
  for (const auto& section : sections) any_warning = any_warning || !section->warnings.empty();
  if (any_warning) {
    pdf_report.add(Heading("Warnings", 1));
    for (const auto& section : sections)
      for (const std::string& warning : section->warnings) pdf_report.add(Text(warning));
  }
  return result;
}

// ---------------------------------------------------------------------------------------------------
// Section

Section::Section(const std::shared_ptr<Report>& velm_report) : report_(velm_report) {
  if (!velm_report) throw velm::TypeError("A report section needs its report (velm_report)");
}

const velm::ClassInfo& Section::static_class_info() {
  static const velm::ClassInfo info = velm::ClassBuilder<Section>("Section").build();
  return info;
}

std::shared_ptr<Report> Section::velm_report() const {
  auto report = report_.lock();
  if (!report) throw velm::ValueError("The report of this section no longer exists");
  return report;
}

void Section::add_warning(std::string markup) {
  warnings.push_back(std::move(markup));
  if (const auto r = report_.lock()) r->tell_warnings(*this);
}

void Section::feedback(const std::string& text) const {
  feedback_to(report_, text);
}

bool Section::need_to_terminate() const {
  return stop_requested_of(report_);
}

FeedbackFunc Section::feedback_func() const {
  return [report = report_](const std::string& text) { feedback_to(report, text); };
}

TerminateFunc Section::terminate_func() const {
  return [report = report_] { return stop_requested_of(report); };
}

void Section::fail(std::string reason) {
  _errored = true;
  failure = std::move(reason);
}

std::string Section::name() const {
  return class_info().name();
}

velm::Value Section::as_dict() const {
  return velm::Value::dict();
}

}  // namespace velm_reporting
