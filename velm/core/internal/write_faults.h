// Failures injected into the file writer (velm/core/text_file.h) by tests that can not fill a real
// file system: where no small one can be mounted, a failing step stands in for a full disk.
//
//   velm::internal::inject_write_fault(velm::internal::WriteStep::MakeTemporary, ENOSPC);
//   ...  // every write now finds no room for its temporary file
//   velm::internal::inject_write_fault(velm::internal::WriteStep::MakeTemporary, 0);
#pragma once

namespace velm::internal {

enum class WriteStep {
  MakeTemporary,  // the new file beside the one it replaces
  Write,          // the contents into it
};

// Until cleared with 0, each write fails at `step` with the error number `code`.
void inject_write_fault(WriteStep step, int code);

// Until cleared with 0, each write raises `signal` at `step`, as a program stopped (SIGTERM,
// SIGINT) there would be: MakeTemporary the moment the new file's open returns, Write when half
// the contents are in it.
void inject_write_signal(WriteStep step, int signal);

}  // namespace velm::internal
