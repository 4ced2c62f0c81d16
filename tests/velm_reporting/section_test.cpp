// Tests for velm_reporting/section.cpp: sections and their report: feedback and stop requests,
// producing the report with failing sections and warnings, and the stored form of the sections.
#include "velm_reporting/section.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <regex>

#include "tests/support/test_support.h"
#include "tests/velm_reporting/test_section.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/core/version.h"
#include "velm/script/interpreter.h"

namespace velm_reporting {
namespace {

using testing::TestSection;
using velm::Value;

// A registered class that is not a section; its constructor must never run.
class NotASection : public velm::Object {
 public:
  static inline int made = 0;
  static const velm::ClassInfo& static_class_info() {
    static const velm::ClassInfo info = velm::ClassBuilder<NotASection>("NotASection")
                                            .constructor(velm::ParamList({}, true),
                                                         [](const velm::BoundArgs&) {
                                                           ++made;
                                                           return std::make_shared<NotASection>();
                                                         })
                                            .build();
    return info;
  }
  const velm::ClassInfo& class_info() const override { return static_class_info(); }
};

class ReportTest : public velm::testing::ChannelTest {
 protected:
  void SetUp() override {
    velm::VELM_ADDITIONAL_RUNTIME_MODULES().set("TestSection", &TestSection::static_class_info());
    velm::VELM_ADDITIONAL_RUNTIME_MODULES().set("NotASection", &NotASection::static_class_info());
  }

  std::shared_ptr<TestSection> add_section(const std::string& name, TestSection::Produce produce) {
    return testing::add_test_section(*report, name, std::move(produce));
  }

  std::shared_ptr<velm::Scene> scene = std::make_shared<velm::Scene>();
  std::shared_ptr<Report> report = Report::create(scene, "Lift report");
};

TEST_F(ReportTest, FeedbackAndStopRequestsReachTheSections) {
  // Empty callables become a no-op and a "no stop"; given ones are kept.
  auto [no_feedback, no_stop] = get_or_make_feedback_and_terminate_funcs({}, {});
  no_feedback("ignored");
  EXPECT_FALSE(no_stop());
  int called = 0;
  auto [feedback, stop] = get_or_make_feedback_and_terminate_funcs(
      [&](const std::string&) { ++called; }, [] { return true; });
  feedback("x");
  EXPECT_EQ(called, 1);
  EXPECT_TRUE(stop());

  auto section = std::make_shared<TestSection>(report, Value::dict());
  EXPECT_EQ(section->velm_report(), report);
  EXPECT_EQ(section->velm_report()->_scene, scene);

  // Feedback goes to the log by default, to the report's sink when one is set.
  section->feedback("Checking settings");
  ASSERT_EQ(logs().size(), 1u);
  EXPECT_EQ(logs()[0].logger, "velm_reporting");
  EXPECT_EQ(logs()[0].text, "Checking settings");
  std::vector<std::string> seen;
  report->set_feedback_sink([&](const std::string& text) { seen.push_back(text); });
  const FeedbackFunc handed_on = section->feedback_func();
  const TerminateFunc terminate = section->terminate_func();
  section->feedback("Running analysis");
  handed_on("solving");
  EXPECT_EQ(seen, (std::vector<std::string>{"Running analysis", "solving"}));

  EXPECT_FALSE(section->need_to_terminate());
  EXPECT_FALSE(terminate());
  report->request_stop();
  EXPECT_TRUE(report->stop_requested());
  EXPECT_TRUE(section->need_to_terminate());
  EXPECT_TRUE(terminate());

  // The section holds its report weakly: once the report is gone, nothing stops and the callables
  // still answer.
  report.reset();
  EXPECT_FALSE(terminate());
  EXPECT_FALSE(section->need_to_terminate());
  handed_on("after");
  EXPECT_VELM_ERROR(section->velm_report(), "ValueError",
                    "The report of this section no longer exists");
}

TEST_F(ReportTest, AReportAndItsSectionsBelongTogether) {
  EXPECT_VELM_ERROR(Report::create(nullptr, "t"), "ValueError", "A report needs a scene");
  EXPECT_VELM_ERROR(TestSection(nullptr, Value::dict()), "TypeError",
                    "A report section needs its report (velm_report)");
  auto other = Report::create(scene, "other");
  EXPECT_VELM_ERROR(report->add_section(std::make_shared<TestSection>(other, Value::dict())),
                    "ValueError", "The section 'Test' was made for another report");
  EXPECT_TRUE(report->sections().empty());
}

TEST_F(ReportTest, ProduceGoesOnAfterAFailingSection) {
  const auto copy = std::make_shared<velm::Scene>();
  auto failing = add_section("Failing", [&](TestSection& s, PdfReport&, const auto&) {
    s.warnings.push_back("a<br>b");
    throw velm::AssertionError("x");
    return copy;
  });
  auto working = add_section("Working", [&](TestSection& s, PdfReport& pdf, const auto&) {
    pdf.add(Heading("Rigging analysis", 1));
    pdf.add(Text("chapter"));
    s.warnings.push_back("check <b>this</b>");
    return copy;
  });
  auto markup = add_section("S<1> & co", [&](TestSection&, PdfReport&, const auto& previous) {
    throw velm::ValueError("first line <b>\nsecond");
    return previous;
  });
  // Set by an earlier production; this one works.
  working->fail("stale");
  // A section that fails on its own, with its reason.
  auto own = add_section("Own", [&](TestSection& s, PdfReport&, const auto& previous) {
    s.fail("Initial state is not in equilibrium");
    return previous;
  });

  PdfReport pdf;
  const ProduceResult result = report->produce(pdf);
  EXPECT_EQ(result.failed_sections, (std::vector<std::string>{"Failing", "S<1> & co", "Own"}));
  // Each section is given the scene the one before returned; a failed one returns none.
  EXPECT_EQ(working->given, nullptr);
  EXPECT_EQ(markup->given, copy);
  EXPECT_EQ(result.scene, copy);
  EXPECT_TRUE(failing->_errored);
  EXPECT_FALSE(working->_errored);
  EXPECT_TRUE(markup->_errored);
  // Each failed section keeps why, as plain text.
  EXPECT_EQ(failing->failure, "AssertionError: x");
  EXPECT_EQ(working->failure, "");
  EXPECT_EQ(markup->failure, "ValueError: first line <b>\nsecond");
  EXPECT_EQ(own->failure, "Initial state is not in equilibrium");

  const std::vector<Element> expected{
      Heading("Error in section Failing: AssertionError: x", 1),
      Heading("Rigging analysis", 1),
      Text("chapter"),
      Heading("Error in section S&lt;1&gt; &amp; co: ValueError: first line &lt;b&gt;<br>second",
              1),
      Heading("Warnings", 1),
      Text("a<br>b"),
      Text("check <b>this</b>"),
  };
  EXPECT_EQ(pdf.elements(), expected);

  // A new production starts afresh: errors, warnings and a stop request of the last one are gone.
  report->request_stop();
  failing->produce = [](TestSection& s, PdfReport&, const auto&) {
    EXPECT_FALSE(s.need_to_terminate());
    return nullptr;
  };
  markup->produce = nullptr;
  own->produce = nullptr;
  PdfReport again;
  EXPECT_TRUE(report->produce(again).failed_sections.empty());
  EXPECT_EQ(own->failure, "");
  EXPECT_EQ(again.elements(),
            (std::vector<Element>{Heading("Rigging analysis", 1), Text("chapter"),
                                  Heading("Warnings", 1), Text("check <b>this</b>")}));
}

// Out of memory in a section ends the production, however the section met it: it raised it, as a
// failed allocation or as the MemoryError of a model script, or it caught the failed allocation
// and went on. The section fails; no later section is asked; MemoryError names the step the
// section was at.
TEST_F(ReportTest, OutOfMemoryInASectionEndsTheReportAtItsStep) {
  struct Row {
    const char* how;
    std::function<void()> run_out;
    const char* step;  // the section's last feedback; none: it gave none
    const char* message;
  };
  const Row rows[] = {
      {"raised", [] { throw std::bad_alloc(); }, "Running loadcase 5000 of 1048768: LC5000",
       "out of memory at: Running loadcase 5000 of 1048768: LC5000"},
      {"raised by a script", [] { throw velm::Error("MemoryError", "out of memory"); },
       "Copying the scene", "out of memory at: Copying the scene"},
      {"caught and gone on",
       [] {
         // What operator new does when an allocation fails.
         try {
           if (const std::new_handler handler = std::get_new_handler()) handler();
         } catch (const std::bad_alloc&) {
         }
       },
       "Writing the chapter", "out of memory at: Writing the chapter"},
      {"raised without a step", [] { throw std::bad_alloc(); }, nullptr, "out of memory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    report = Report::create(scene, "Lift report");
    auto first = add_section("First", [](TestSection& s, PdfReport& pdf, const auto&) {
      s.feedback("Done first");
      pdf.add(Text("first chapter"));
      return nullptr;
    });
    auto big = add_section("Big", [&row](TestSection& s, PdfReport&, const auto&) {
      if (row.step) s.feedback(row.step);
      row.run_out();
      return nullptr;
    });
    auto after = add_section("After", [](TestSection&, PdfReport&, const auto&) {
      ADD_FAILURE() << "a section after the one out of memory was asked";
      return nullptr;
    });
    PdfReport pdf;
    EXPECT_VELM_ERROR(report->produce(pdf), "MemoryError", row.message);
    EXPECT_FALSE(first->_errored);
    EXPECT_TRUE(big->_errored);
    EXPECT_EQ(big->failure, std::string("MemoryError: ") + row.message);
    EXPECT_FALSE(after->_errored);
  }
  // The handler there was before the production is there again.
  EXPECT_EQ(std::get_new_handler(), nullptr);
}

TEST_F(ReportTest, ThePageFooterNamesTheModelFileTheDateAndTheProgram) {
  EXPECT_EQ(report->page_footer().model_file, "");
  report->model_file = "/work/lifts/demo_lift.velm";
  const PageFooter footer = report->page_footer();
  EXPECT_EQ(footer.model_file, "demo_lift.velm");
  EXPECT_TRUE(std::regex_match(footer.date, std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9]")))
      << footer.date;
  EXPECT_EQ(footer.program, std::string("velm ") + velm::version());
  EXPECT_TRUE(std::regex_match(velm::version(), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
}

TEST_F(ReportTest, WarningsReachTheirSinkWhenGivenAndAStopEndsTheProduction) {
  std::vector<std::string> told;  // what the sink had, and when
  report->set_warning_sink([&](const std::string& w) { told.push_back(w); });
  add_section("First", [&](TestSection& s, PdfReport&, const auto&) {
    s.add_warning("before the run");
    told.push_back("(the run)");
    s.warnings.push_back("pushed");  // told when the section is done
    return nullptr;
  });
  bool third_asked = false;
  add_section("Stopped", [&](TestSection& s, PdfReport& pdf, const auto&) {
    pdf.add(Heading("Stopped", 1));
    s.velm_report()->request_stop();
    s._errored = true;
    return nullptr;
  });
  add_section("Third", [&](TestSection&, PdfReport&, const auto&) {
    third_asked = true;
    return nullptr;
  });
  PdfReport pdf;
  const ProduceResult result = report->produce(pdf);
  EXPECT_EQ(told, (std::vector<std::string>{"before the run", "(the run)", "pushed"}));
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(result.failed_sections, std::vector<std::string>{"Stopped"});
  EXPECT_FALSE(third_asked);

  // A production without a stop says so.
  report->remove_section(1);
  told.clear();
  EXPECT_FALSE(report->produce(pdf).stopped);
  EXPECT_TRUE(third_asked);
  EXPECT_EQ(told.size(), 3u);
}

TEST_F(ReportTest, StoredSectionsLoadAgain) {
  const Value settings = velm::literal_eval(
      "{'count': 1, 'factor': 1.0, 'cases': (1, -2.5, 'LC'), 'grip': None, 'names': ['a', "
      "\"it's\"], "
      "'nested': {'Local': -1, 'x': (True,)}, 'nan': nan, 'text': 'line\\nbreak'}");
  report->add_section(std::make_shared<TestSection>(report, settings));
  report->add_section(std::make_shared<TestSection>(report, Value::dict()));
  const std::string text = report->sections_to_text();
  EXPECT_EQ(text, "[('TestSection', " + velm::repr(settings) + "), ('TestSection', {})]");

  auto loaded = Report::create(scene, "loaded");
  loaded->load_sections(text);
  ASSERT_EQ(loaded->sections().size(), 2u);
  // The same text, so the same kinds: a tuple stays a tuple, 1 stays 1 and 1.0 stays 1.0.
  EXPECT_EQ(velm::repr(loaded->sections()[0]->as_dict()), velm::repr(settings));
  EXPECT_EQ(loaded->sections()[0]->velm_report(), loaded);
  EXPECT_EQ(loaded->sections_to_text(), text);
}

TEST_F(ReportTest, ASettingGivenAgainIsWarnedOfWithTheValueKept) {
  // A setting that a later one replaces whole is warned of once, with what stays; what was given
  // twice inside the replaced value is gone with it.
  report->load_sections(
      "[('TestSection', {'G': {'B': 1, 'B': 2}, 'G': {'C': 3}, 'H': {'B': 1, 'B': 2}, 'H': 5}), "
      "('TestSection', {'G': {'B': 1, 'B': 2, 'B': 3}})]");
  EXPECT_EQ(report->sections().size(), 2u);
  EXPECT_EQ(take_warnings(),
            (std::vector<std::string>{
                "Report section 'TestSection' gives the setting G twice: the last value, {'C': 3}, "
                "is used",
                "Report section 'TestSection' gives the setting H twice: the last value, 5, is "
                "used",
                "Report section 'TestSection' gives the setting G['B'] 3 times: the last value, 3, "
                "is used"}));
}

TEST_F(ReportTest, StoredSectionsThatCannotLoadAddNothing) {
  struct Case {
    const char* text;
    const char* kind;
    const char* message;
  };
  const Case cases[] = {
      // The classes there are follow ("...": the message starts so).
      {"[('Foo', {})]", "ValueError",
       "Unknown report section class 'Foo'\n\nhint: The report section classes: ..."},
      {"[('TestSection', {}), ('NotASection', {})]", "TypeError",
       "NotASection is not a report section"},
      {"[('T', __import__('os'))]", "ValueError", "malformed node or string: __import__('os')"},
      {"[('TestSection', {}), ('TestSection', {'refuse': 1})]", "ValueError", "refused setting"},
      {"[('TestSection', {'velm_report': 1})]", "TypeError",
       "TestSection() got multiple values for argument 'velm_report'"},
      {"[('TestSection', {1: 2})]", "TypeError", "keywords must be strings"},
      {"('TestSection', {})", "ValueError",
       "Stored report sections must be a list of (class name, settings) pairs"},
      {"[('TestSection', [])]", "ValueError",
       "Stored report sections must be a list of (class name, settings) pairs"},
      {"{}", "ValueError", "Stored report sections must be a list of (class name, settings) pairs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string message = c.message;
    if (message.ends_with("...")) {
      const velm::Error e = velm::testing::expect_error([&] { report->load_sections(c.text); });
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_TRUE(e.message().starts_with(message.substr(0, message.size() - 3))) << e.message();
    } else {
      EXPECT_VELM_ERROR(report->load_sections(c.text), c.kind, c.message);
    }
    EXPECT_TRUE(report->sections().empty());
  }
  EXPECT_EQ(NotASection::made, 0);
}

TEST_F(ReportTest, SectionsThatCouldNotLoadAgainAreNotStored) {
  struct Unregistered : TestSection {
    using TestSection::TestSection;
    static const velm::ClassInfo& static_class_info() {
      static const velm::ClassInfo info =
          velm::ClassBuilder<Unregistered>("Unregistered", {&Section::static_class_info()}).build();
      return info;
    }
    const velm::ClassInfo& class_info() const override { return static_class_info(); }
  };
  report->add_section(std::make_shared<Unregistered>(report, Value::dict()));
  EXPECT_VELM_ERROR(report->sections_to_text(), "ValueError",
                    "Report section class 'Unregistered' is not registered, so it could not be "
                    "loaded again");

  auto with_scene = Report::create(scene, "t");
  with_scene->add_section(std::make_shared<TestSection>(
      with_scene, Value::dict({{"grip", Value::list({1, Value(scene)})}})));
  EXPECT_VELM_ERROR(with_scene->sections_to_text(), "ValueError",
                    "The settings of report section 'TestSection' cannot be stored: <Scene> is "
                    "not a plain value");

  auto not_a_dict = Report::create(scene, "t");
  not_a_dict->add_section(std::make_shared<TestSection>(not_a_dict, Value::list({})));
  EXPECT_VELM_ERROR(not_a_dict->sections_to_text(), "TypeError",
                    "The settings of report section 'TestSection' are not a dict");
}

}  // namespace
}  // namespace velm_reporting
