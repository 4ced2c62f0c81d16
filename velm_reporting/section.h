// Report sections and the report that holds them.
//
// A Report belongs to one scene and holds its sections in order. Producing the report asks each
// section for its chapter of the PDF report; a section reports progress through feedback(), adds
// warnings (markup texts) and polls need_to_terminate() so that the user can stop a long run.
//
//   auto report = Report::create(scene, "Lift report");
//   report->load_sections(stored_text);              // or add_section(section)
//   PdfReport pdf;
//   ProduceResult result = report->produce(pdf);     // failed sections: result.failed_sections
//   write_pdf(pdf, "report.pdf", report->title, report->page_footer());  // pdf/write_pdf.h
//
// A section class derives from Section, declares a ClassInfo whose bases include
// Section::static_class_info() and whose constructor takes the keyword `velm_report` and the keys
// of its as_dict(), and is registered in VELM_ADDITIONAL_RUNTIME_MODULES under its class name:
// that is how load_sections() finds it again.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "velm/core/object.h"
#include "velm/core/value.h"
#include "velm/scene/scene.h"
#include "velm_reporting/report.h"

namespace velm_reporting {

class Section;

using FeedbackFunc = std::function<void(const std::string&)>;
using TerminateFunc = std::function<bool()>;

// The callables to hand on: an empty feedback becomes one that does nothing, an empty terminate
// one that answers false.
std::pair<FeedbackFunc, TerminateFunc> get_or_make_feedback_and_terminate_funcs(
    FeedbackFunc feedback, TerminateFunc terminate);

// Whether a value of a stored sections text is one section: a (class name, settings) pair.
bool is_stored_section(const velm::Value& entry);

// What a production of the report gives back.
struct ProduceResult {
  // The names of the sections that raised or set _errored, in order.
  std::vector<std::string> failed_sections;
  // The user asked to stop: the report is not complete and is not to be written.
  bool stopped = false;
  // The scene the last section returned (null when none returned one).
  std::shared_ptr<velm::Scene> scene;
};

class Report : public velm::Object {
 public:
  // A new report on the scene (which must be given).
  static std::shared_ptr<Report> create(std::shared_ptr<velm::Scene> scene, std::string title);

  static const velm::ClassInfo& static_class_info();
  const velm::ClassInfo& class_info() const override { return static_class_info(); }

  std::shared_ptr<velm::Scene> _scene;  // the user's scene, which the sections report on
  std::string title;
  // The file the model was read from or saved to (empty for a model never saved); its name stands
  // in the footer of every page.
  std::string model_file;

  // The footer of the report's pages: the model's file name, today's date and the program with
  // its version.
  PageFooter page_footer() const;

  const std::vector<std::shared_ptr<Section>>& sections() const { return sections_; }
  // Appends a section made for this report.
  void add_section(std::shared_ptr<Section> section);
  // Makes a section of the class registered under that name, with its default settings, and
  // appends it; the errors of load_sections.
  std::shared_ptr<Section> add_new_section(const std::string& class_name);
  // Takes the section at that index out of the report; IndexError when there is none.
  void remove_section(std::size_t index);

  // Where the sections' feedback goes; by default the "velm_reporting" log at info level. An empty
  // sink drops the feedback.
  void set_feedback_sink(FeedbackFunc sink) { feedback_sink_ = std::move(sink); }
  const FeedbackFunc& feedback_sink() const { return feedback_sink_; }
  // Passes the text to the sink; the last one of the section being produced names the step a
  // section that runs out of memory was at.
  void feedback(const std::string& text) const;

  // Where each warning of a section goes as soon as it is given (its markup text), so that a
  // warning before a long run is seen before the run; none by default. The warnings stay on their
  // sections as well.
  void set_warning_sink(FeedbackFunc sink) { warning_sink_ = std::move(sink); }

  // Asks the running production to stop; safe from any thread. A new production starts unstopped.
  void request_stop() { stop_.store(true); }
  bool stop_requested() const { return stop_.load(); }

  // The stored form of the sections: repr of the list of (class name, as_dict()) pairs.
  std::string sections_to_text() const;
  // Re-creates the sections of a stored text and appends them; all or nothing. ValueError "Unknown
  // report section class 'X'" for a name that is not registered, TypeError "X is not a report
  // section" for a registered class that is not a section; a section constructor's error passes.
  void load_sections(const std::string& text);
  // ValueError "Report sections must be a list of one or more (class name, settings) pairs, got
  // []" for a report without a section: its PDF would be a blank page that reads as finished.
  void check_has_sections() const;

  // Asks every section for its chapter, in order, each given the scene the previous one returned.
  // A section that raises gets an error heading in the report, fails with "<Kind>: <message>" as
  // its reason, and the next one runs; the warnings of all sections follow at the end under the
  // heading "Warnings". A stop ends the production after the section that saw it: the result says
  // so, and nothing of it is to be written. Running out of memory in a section, on any thread,
  // whether the section raised it or went on, ends the production: the section fails, and
  // MemoryError "out of memory at: <its last feedback text>" passes to the caller, which writes
  // nothing.
  ProduceResult produce(PdfReport& pdf_report);

 private:
  friend class Section;
  Report() = default;
  // A section of the registered class `name`, made for this report with the keywords given.
  std::shared_ptr<Section> make_section(const std::string& name, const velm::Value& settings);
  // Hands the section's warnings that the warning sink has not had yet to it.
  void tell_warnings(Section& section) const;
  // Fails the section for running out of memory; the MemoryError that ends the production.
  velm::Error out_of_memory_in(Section& section) const;

  std::vector<std::shared_ptr<Section>> sections_;
  FeedbackFunc feedback_sink_;
  FeedbackFunc warning_sink_;
  std::atomic<bool> stop_{false};
  mutable std::mutex last_feedback_mutex_;
  mutable std::string last_feedback_;  // of the section being produced
};

class Section : public velm::Object {
 public:
  // The ClassInfo "Section", the base of every section class's ClassInfo.
  static const velm::ClassInfo& static_class_info();

  // The report the section is made for (kept weak): ValueError when it is gone.
  std::shared_ptr<Report> velm_report() const;

  // Warnings shown with the report, as markup ("<br>" for a line break).
  std::vector<std::string> warnings;
  // Appends a warning (markup) and hands it to the report's warning sink at once.
  void add_warning(std::string markup);
  // Set when the last production of the section failed or was stopped; the report resets it
  // before producing.
  bool _errored = false;
  // Why the last production failed, as plain text ("ValueError: No slings or grommets found");
  // empty when it did not or when the section gave no reason.
  std::string failure;
  // Marks the section failed for the reason given.
  void fail(std::string reason);

  // One progress line, to the report's feedback.
  void feedback(const std::string& text) const;
  // True when the user asked to stop.
  bool need_to_terminate() const;
  // The same two as callables that stay valid when handed on (to a solve, a timeline run).
  FeedbackFunc feedback_func() const;
  TerminateFunc terminate_func() const;

  // The name the report uses for the section (its class name unless a section says otherwise).
  virtual std::string name() const;
  // The section's settings, stored by the report and given back to its constructor by keyword.
  virtual velm::Value as_dict() const;
  // Adds the section's chapter to the report; returns the scene the next section is given (may be
  // null).
  virtual std::shared_ptr<velm::Scene> produce_pdf(
      PdfReport& pdf_report, const std::shared_ptr<velm::Scene>& previous_section_results) = 0;

 protected:
  // `velm_report` must be given.
  explicit Section(const std::shared_ptr<Report>& velm_report);

 private:
  friend class Report;
  std::weak_ptr<Report> report_;
  size_t warnings_told_ = 0;  // how many of `warnings` the warning sink has had
};

}  // namespace velm_reporting
