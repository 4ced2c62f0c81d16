// Shared set-up of the rigging-analysis section tests: sheaves to run over, a scene with a report
// on it, whose feedback the test reads, and one section with the default settings.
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
#include "velm_rigging/analysis/tackle_study.h"

namespace velm_rigging::testing {

// Circles of radius 0.3 m (K1, K2, K3), 0.01 m (N1) and points (Q1 to Q4) to run over.
inline constexpr const char* kSheaves = R"(
s.new_point('Q1', position=(0, 0, 0))
s.new_point('Q2', position=(5, 0, 5))
s.new_point('Q3', position=(10, 0, 0))
s.new_point('Q4', position=(15, 0, 5))
s.new_circle('K1', parent='Q1', axis=(0, 1, 0), radius=0.3)
s.new_circle('K2', parent='Q2', axis=(0, 1, 0), radius=0.3)
s.new_circle('N1', parent='Q3', axis=(0, 1, 0), radius=0.01)
s.new_circle('K3', parent='Q4', axis=(0, 1, 0), radius=0.3)
)";

// A sling of 76 mm rope whose 3 m eyes fit round the sheaves.
inline constexpr const char* kSling =
    "diameter=76, type='Sling', eyeA_length=3, eyeB_length=3, spliceA_length=1, spliceB_length=1";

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
  // The report's scene becomes a new, empty one with the project's resources.
  void fresh_scene() {
    s = std::make_shared<velm::Scene>();
    s->set_resource_provider(std::make_shared<velm::ResourceProvider>(
        std::vector<std::filesystem::path>{VELM_DEFAULT_RESOURCE_DIR}));
    report->_scene = s;
  }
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
