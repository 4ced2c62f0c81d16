// Tests that scenes go when memory has run out (velm/scene/scene.cpp with the package's nodes): a
// failure that unwinds past a scene destroys it, and a destructor that needed memory would end
// the program; that a report's PDF written out of memory (velm_reporting/pdf/write_pdf.cpp) ends
// with MemoryError; and that `velm report` (apps/velm/cli.cpp) whose load-case threads run out of
// memory writes nothing. This program's own operator new fails on demand, standing in for a memory
// limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/velm/cli.h"
#include "tests/support/four_sling_lift.h"
#include "tests/support/test_support.h"
#include "tests/velm_reporting/pdf/pdf_reading.h"
#include "velm/core/channels.h"
#include "velm/core/text_file.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"
#include "velm_reporting/pdf/write_pdf.h"
#include "velm_rigging/package.h"

namespace {

// The allocations that still succeed before every one fails; negative: all succeed.
std::atomic<long> g_allocations_left{-1};
// While set, the allocations of this thread neither count nor fail: only those of the others do.
std::atomic<bool> g_spare_one_thread{false};
std::thread::id g_spared_thread;

bool spared() {
  return g_spare_one_thread.load() && std::this_thread::get_id() == g_spared_thread;
}

// As the standard operator new does, a failed allocation calls the new handler, if there is one,
// and tries again.
void* allocate(size_t size) {
  for (;;) {
    bool fails = false;
    for (long left = spared() ? -1 : g_allocations_left.load(); left >= 0;) {
      fails = left == 0;
      if (fails || g_allocations_left.compare_exchange_weak(left, left - 1)) break;
    }
    void* p = fails ? nullptr : std::malloc(size == 0 ? 1 : size);
    if (p) return p;
    const std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void* operator new(size_t size) {
  return allocate(size);
}
void* operator new[](size_t size) {
  return allocate(size);
}
// The forms that give null where memory ran out (std::stable_sort's buffer) take from the same
// heap: their blocks are freed by the operator delete below.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
  std::free(p);
}

namespace velm {
namespace {

namespace fs = std::filesystem;

// Every allocation from `count` on fails, until the next call; a negative count ends that.
void fail_allocations_after(long count) {
  g_allocations_left.store(count);
}

// The same, for the allocations of every thread but the calling one.
void fail_other_threads_after(long count) {
  g_spared_thread = std::this_thread::get_id();
  g_spare_one_thread.store(count >= 0);
  g_allocations_left.store(count);
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An example model run into a scene of its own, as `velm run` runs it.
std::shared_ptr<Scene> example(const std::string& name) {
  const fs::path file = fs::path(VELM_SOURCE_DIR) / "examples" / name;
  const auto scene = std::make_shared<Scene>();
  scene->resource_provider()->set_model_dir(file.parent_path());
  run_script(read_text_file(file.string(), kMaxScriptBytes), Value(scene));
  return scene;
}

// Scenes with every kind of node of the package (slings and grommets, shackles, lift points, chafe
// guards, a crane with its hoist, a lifting beam, a rigging string with its model's scene, the
// analysis node), and a copy, destroyed while nothing can be allocated: they go, and their nodes
// with them. The program runs on its own, so that a destructor that fails ends only it.
TEST(MemoryExhaustion, ScenesAreDestroyedWhileNothingCanBeAllocated) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const ChannelSilence quiet;  // what the rigging string prints while it loads
        velm_rigging::load_package();
        std::vector<std::shared_ptr<Scene>> scenes;
        for (const char* name : {"demo_lift.velm", "crane_hoist_beam.velm", "rigging_string.velm"})
          scenes.push_back(example(name));
        scenes.push_back(scenes.front()->copy());
        const NodePtr kept = scenes.front()->_nodes().back();
        fail_allocations_after(0);
        scenes.clear();
        fail_allocations_after(-1);
        ::_exit(kept->is_alive() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A model that runs out of memory part way, wherever that is: the failure reaches the caller as
// running out of memory, past the scene it was building.
TEST(MemoryExhaustion, AModelThatRunsOutOfMemoryPartWayFailsAsSuch) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  velm_rigging::load_package();
  const fs::path file = fs::path(VELM_SOURCE_DIR) / "examples/demo_lift.velm";
  const std::string text = read_text_file(file.string(), kMaxScriptBytes);
  const auto run = [&] {
    const auto scene = std::make_shared<Scene>();
    scene->resource_provider()->set_model_dir(file.parent_path());
    run_script(text, Value(scene));
  };
  // How many allocations the whole run makes, to fail it a quarter, half and nearly all the way.
  run();
  const long plenty = 1L << 40;
  fail_allocations_after(plenty);
  run();
  const long made = plenty - g_allocations_left.load();
  fail_allocations_after(-1);
  for (const long count : {made / 4, made / 2, made - 10}) {
    SCOPED_TRACE(count);
    EXPECT_EXIT(
        {
          bool ran_out = false;
          try {
            fail_allocations_after(count);
            run();
          } catch (const std::bad_alloc&) {
            fail_allocations_after(-1);
            ran_out = true;
          } catch (const Error& e) {
            fail_allocations_after(-1);
            ran_out = e.kind() == "MemoryError";
          }
          fail_allocations_after(-1);
          ::_exit(ran_out ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// A report of a few pages with everything the writer draws: headings, texts, a list, tables.
velm_reporting::PdfReport few_pages() {
  namespace r = velm_reporting;
  r::PdfReport pdf;
  for (int page = 0; page < 3; ++page) {
    pdf.add(r::PageBreak());
    pdf.add(r::Heading("Item: S" + std::to_string(page), 2));
    pdf.add(
        r::Text("Static equilibrium of the whole system was solved for each of the <b>load "
                "cases</b>.<br>"));
    pdf.add(r::List({"WLL x DAF", "Shackle MBL/3"}));
    std::vector<r::Row> rows{{"Item", "Basecase value", "Maximum value"}};
    for (int k = 0; k < 20; ++k) rows.push_back({"Sling " + std::to_string(k), 120.0 + k, 135.25});
    pdf.add(r::Table(std::move(rows), {2, 1, 1}, "{:.2f}"));
  }
  return pdf;
}

// The PDF writer run out of memory wherever that is, from the making of its application object to
// the document's tail: the report ends with MemoryError, and the file that stood at the path stays
// as it was, with no temporary beside it. With memory enough, the report is written.
TEST(MemoryExhaustion, APdfWriterThatRunsOutOfMemoryEndsWithMemoryErrorAndKeepsTheFile) {
  const velm_reporting::PdfReport pdf = few_pages();
  const velm_reporting::testing::ScratchFolder folder;
  const std::string path = folder.file("report.pdf");
  const std::string old = "the report of yesterday\n";
  int failures = 0;
  // Writes with every allocation from `count` on failing (in the writer's process only); true
  // when the report was written.
  const auto written_failing_after = [&](long count) {
    SCOPED_TRACE(count);
    velm::write_text_file(path, old);
    const auto prepare = [count] {
      fail_allocations_after(count);
      velm_reporting::testing::ensure_gui_application();
    };
    bool written = false;
    try {
      const velm_reporting::ChildPdf out =
          velm_reporting::write_pdf_in_child(pdf, path, "Lift report", std::nullopt, prepare);
      EXPECT_EQ(out.pages, 3);
      EXPECT_EQ(velm_reporting::testing::pdf_pages(path), 3);
      written = true;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "MemoryError: out of memory");
      EXPECT_EQ(read_text_file(path, 1000), old);
      ++failures;
    }
    EXPECT_EQ(folder.names(), std::vector<std::string>{"report.pdf"});
    return written;
  };

  // Enough, found by doubling; then the fewest that are enough, and the last allocations before
  // them: the pages' painting and the document's tail.
  long enough = 1;
  while (!written_failing_after(enough)) {
    ASSERT_LT(enough, 1L << 30) << "the writer never completes";
    enough *= 2;
  }
  long too_few = enough / 2;
  while (enough - too_few > 1) {
    const long count = too_few + (enough - too_few) / 2;
    (written_failing_after(count) ? enough : too_few) = count;
  }
  for (long count = enough - 1; count > 0 && count >= enough - 10; --count)
    written_failing_after(count);
  EXPECT_GT(failures, 20);
}

// `velm report` of a lift whose load cases run on four threads, out of memory on those threads
// alone, wherever that is (as a thread copies the scene, in a load case): the report ends with
// MemoryError and exit 1 and writes nothing, and the PDF that stood at --out stays as it was. With
// memory enough, it is written.
TEST(MemoryExhaustion, OutOfMemoryOnALoadCaseThreadKeepsTheOldReport) {
  velm_rigging::load_package();
  const velm_reporting::testing::ScratchFolder folder;
  const std::string model = folder.file("lift.velm");
  const std::string sections = folder.file("lift.sections");
  const std::string pdf = folder.file("lift.pdf");
  write_text_file(model, testing::four_sling_lift());
  write_text_file(sections, "[('TackleStudySection', {'DoCoGVariation': False})]\n");
  testing::ScopedEnvironment threads("VELM_THREADS");
  threads.set("4");
  const std::string old = "the report of yesterday\n";
  struct Outcome {
    int code;
    std::string out, err;
    long allocations_left;
  };
  // The report with every allocation of the other threads from `count` on failing.
  const auto report = [&](long count) {
    write_text_file(pdf, old);
    std::ostringstream out, err;
    fail_other_threads_after(count);
    const int code = velm_main({"report", model, "--sections", sections, "--out", pdf}, out, err);
    const long left = g_allocations_left.load();
    fail_other_threads_after(-1);
    return Outcome{code, out.str(), err.str(), left};
  };

  // How many allocations the load-case threads make in the whole report, to fail them from the
  // first on, a quarter, half and three quarters of the way.
  const long plenty = 1L << 40;
  const Outcome whole = report(plenty);
  const long made = plenty - whole.allocations_left;
  ASSERT_EQ(whole.code, 0) << whole.err;
  ASSERT_GT(made, 1000) << "the load cases ran on the calling thread alone";
  EXPECT_TRUE(file_bytes(pdf).starts_with("%PDF"));
  for (const long count : {0L, made / 4, made / 2, made * 3 / 4}) {
    SCOPED_TRACE(count);
    const Outcome failed = report(count);
    EXPECT_EQ(failed.code, 1);
    EXPECT_NE(failed.err.find("MemoryError: out of memory"), std::string::npos) << failed.err;
    EXPECT_EQ(failed.out, "");
    EXPECT_TRUE(file_bytes(pdf) == old) << "the old report was replaced";
    std::vector<std::string> names = folder.names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"lift.pdf", "lift.sections", "lift.velm"}));
  }
}

}  // namespace
}  // namespace velm
