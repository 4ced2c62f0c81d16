// Shared set-up of the rigging-analysis section tests: a scene with a report on it, whose feedback
// the test reads, and one section with the default settings.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/package_support.h"
#include "velm/core/text.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"
#include "velm_reporting/section.h"
#include "velm_rigging/reports/tackle_study.h"

namespace velm_rigging::testing {

class TackleStudySectionTest : public velm::testing::PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    s->set_resource_provider(std::make_shared<velm::ResourceProvider>(
        std::vector<std::filesystem::path>{VELM_DEFAULT_RESOURCE_DIR}));
    report = velm_reporting::Report::create(s, "Lift");
    report->set_feedback_sink([this](const std::string& text) { feedback.push_back(text); });
    section = std::make_shared<TackleStudySection>(report);
  }

  void run(const std::string& code) { s->run_code(code); }
  // A section made through the class's constructor: the report first, then `positional`, then
  // the keywords.
  std::shared_ptr<TackleStudySection> construct(
      velm::ValueList positional = {},
      std::vector<std::pair<std::string, velm::Value>> keywords = {}) {
    positional.insert(positional.begin(), velm::Value(report));
    const velm::Value made = TackleStudySection::static_class_info().construct(
        velm::Args{std::move(positional), std::move(keywords)});
    return made.as<TackleStudySection>();
  }
  std::shared_ptr<RopeLoop> loop(const std::string& name) const {
    return std::dynamic_pointer_cast<RopeLoop>(s->node(name));
  }

  std::shared_ptr<velm::Scene> s = std::make_shared<velm::Scene>();
  std::shared_ptr<velm_reporting::Report> report;
  std::shared_ptr<TackleStudySection> section;
  std::vector<std::string> feedback;  // the report's feedback lines
};

}  // namespace velm_rigging::testing
