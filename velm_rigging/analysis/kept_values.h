// Rows of numbers kept for later and given back exactly: the latest in memory, the others in a
// temporary file of the process (deleted when the store goes, or the process ends), so that what
// the search of smart mode keeps of its trials (tens of thousands of rows of hundreds of numbers
// on a large lift: docs/solver.md gives the peak memory) does not stay resident. Where no file
// can be made or written, the rows stay in memory.
//
//   KeptValues kept;
//   const KeptValues::Row at = kept.keep({1.0, 2.0});
//   const std::vector<double> row = kept.read(at);  // {1.0, 2.0}, the caller's own
#pragma once

#include <cstddef>
#include <cstdio>
#include <vector>

namespace velm_rigging {

class KeptValues {
 public:
  // Where a row lies among the numbers kept: from `offset`, `size` of them.
  struct Row {
    size_t offset = 0;
    size_t size = 0;
  };
  // Numbers held in memory at most before they go to the file (1 MB).
  static constexpr size_t kInMemory = size_t{1} << 17;

  explicit KeptValues(size_t in_memory = kInMemory);
  ~KeptValues();
  KeptValues(const KeptValues&) = delete;
  KeptValues& operator=(const KeptValues&) = delete;

  Row keep(const std::vector<double>& values);
  // The numbers of a kept row, a copy of the caller's own. RuntimeError where the file can not
  // give them back.
  std::vector<double> read(const Row& row) const;
  // Forgets every row (the file's space is given back too).
  void clear();
  size_t size() const { return written_ + pending_.size(); }  // numbers kept
  size_t on_file() const { return written_; }                 // of those, in the file

 private:
  void flush();

  size_t in_memory_;
  std::FILE* file_ = nullptr;
  bool no_file_ = false;         // none could be made or written: the rows stay in memory
  size_t written_ = 0;           // the first numbers kept, in the file
  std::vector<double> pending_;  // the numbers after those
};

}  // namespace velm_rigging
