// A report section for tests: its chapter, name and settings are the test's.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "velm_reporting/section.h"

namespace velm_reporting::testing {

// A section whose chapter and settings a test chooses. Its constructor takes any keywords and
// keeps them as its settings; a setting "refuse" makes it fail.
class TestSection : public Section {
 public:
  using Produce = std::function<std::shared_ptr<velm::Scene>(TestSection&, PdfReport&,
                                                             const std::shared_ptr<velm::Scene>&)>;

  TestSection(const std::shared_ptr<Report>& report, velm::Value settings)
      : Section(report), settings(std::move(settings)) {}

  static const velm::ClassInfo& static_class_info() {
    static const velm::ClassInfo info =
        velm::ClassBuilder<TestSection>("TestSection", {&Section::static_class_info()})
            .constructor(velm::ParamList({"velm_report"}, true),
                         [](const velm::BoundArgs& a) {
                           velm::Value settings = velm::Value::dict();
                           for (const auto& [key, value] : a.extra())
                             settings.as_dict().set(key, value);
                           if (settings.as_dict().contains("refuse"))
                             throw velm::ValueError("refused setting");
                           return std::make_shared<TestSection>(
                               a.get<std::shared_ptr<Report>>("velm_report"), settings);
                         })
            .build();
    return info;
  }
  const velm::ClassInfo& class_info() const override { return static_class_info(); }

  std::string name() const override { return section_name; }
  velm::Value as_dict() const override { return settings; }
  std::shared_ptr<velm::Scene> produce_pdf(PdfReport& pdf,
                                           const std::shared_ptr<velm::Scene>& previous) override {
    given = previous;
    return produce ? produce(*this, pdf, previous) : nullptr;
  }

  velm::Value settings;
  std::string section_name = "Test";
  Produce produce;
  std::shared_ptr<velm::Scene> given;  // the scene the report handed in
};

// Adds a test section of that name and chapter to the report.
inline std::shared_ptr<TestSection> add_test_section(Report& report, const std::string& name,
                                                     TestSection::Produce produce) {
  auto section = std::make_shared<TestSection>(
      std::static_pointer_cast<Report>(report.shared_from_this()), velm::Value::dict());
  section->section_name = name;
  section->produce = std::move(produce);
  report.add_section(section);
  return section;
}

}  // namespace velm_reporting::testing
