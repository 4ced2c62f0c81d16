// The PDF report under construction: an ordered list of elements and placeholder texts, which
// sections fill and the PDF writer (velm_reporting/pdf/write_pdf.h) renders. Tests read the list.
//
//   PdfReport pdf;
//   pdf.add(Heading("Summary and Conclusions", 2));
//   pdf.add("SUMMARY_PLACEHOLDER");                    // a place to fill once the summary is known
//   pdf.add(Text("..."));
//   pdf.replace("SUMMARY_PLACEHOLDER", {Text("All OK<br>"), summary_table});
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "velm_reporting/elements.h"

namespace velm_reporting {

// What the footer of each page of a written report shows on its left, each part left out when
// empty; "page N of M" stands on its right. Report::page_footer() gives a report's.
struct PageFooter {
  std::string model_file;  // the model's file name, without its folder
  std::string date;        // the report's date, "2025-03-14"
  std::string program;     // the program and its version, "velm 0.1.0"
  bool operator==(const PageFooter&) const = default;
};

class PdfReport {
 public:
  // Appends an element.
  void add(Element element);
  // Appends a placeholder text.
  void add(std::string placeholder);
  void add(const char* placeholder) { add(std::string(placeholder)); }

  // Puts the element(s) in the place of the first placeholder with exactly that text; an empty list
  // removes the placeholder. ValueError "No placeholder 'X' in the report" when there is none.
  void replace(const std::string& placeholder, std::vector<Element> elements);
  template <class E>
  requires std::is_constructible_v<Element, E&&>
  void replace(const std::string& placeholder, E&& element) {
    std::vector<Element> elements;
    elements.emplace_back(std::forward<E>(element));
    replace(placeholder, std::move(elements));
  }

  // The elements and the placeholders left, in order.
  const std::vector<Element>& elements() const { return elements_; }

  bool operator==(const PdfReport&) const = default;

 private:
  std::vector<Element> elements_;
};

}  // namespace velm_reporting
