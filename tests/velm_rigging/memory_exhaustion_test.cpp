// Tests that scenes go when memory has run out (velm/scene/scene.cpp with the package's nodes): a
// failure that unwinds past a scene destroys it, and a destructor that needed memory would end
// the program. This program's own operator new fails on demand, standing in for a memory limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "velm/core/channels.h"
#include "velm/core/text_file.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"
#include "velm_rigging/package.h"

namespace {

// The allocations that still succeed before every one fails; negative: all succeed.
std::atomic<long> g_allocations_left{-1};

void* allocate(size_t size) {
  for (long left = g_allocations_left.load(); left >= 0;) {
    if (left == 0) throw std::bad_alloc();
    if (g_allocations_left.compare_exchange_weak(left, left - 1)) break;
  }
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(size_t size) {
  return allocate(size);
}
void* operator new[](size_t size) {
  return allocate(size);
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

}  // namespace
}  // namespace velm
