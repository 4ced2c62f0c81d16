// Reading and writing the files of models, sections and reports, with the failures worded as the
// system words them ("FileNotFoundError: [Errno 2] No such file or directory: 'a.velm'").
//
//   std::string text = velm::read_text_file("lift.velm", kMaxScriptBytes);
//   velm::write_text_file("lift.velm", scene->give_python_code());
//   if (velm::same_file(out, model)) ...  // an output would replace an input
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "velm/core/errors.h"

namespace velm {

// The failure of a file operation on `path` with the error number `code`: FileNotFoundError,
// PermissionError, IsADirectoryError or OSError, "[Errno N] <cause>: '<path>'".
Error os_error(int code, const std::string& path);

// The whole text of a model file; a file beyond `max_bytes` is refused without reading it whole.
std::string read_text_file(const std::string& path, size_t max_bytes);

// Replaces a file with new contents, the one way every file of the programs is written. The
// contents go into a new file beside the one they replace, which is renamed over it once complete:
// a write that fails (a full disk, no free inode, the file-size limit) leaves the previous file as
// it was and no temporary file, and so does a program that SIGINT or SIGTERM ends while it writes,
// from the moment the new file is being made (a program that handles or ignores those signals
// itself goes on with its write). While it writes, SIGXFSZ is ignored unless the program handles
// it, so that a file beyond the size limit fails with "File too large" instead of ending the
// program. The new file keeps the mode, the access control list and the user's extended
// attributes (user.*) of the file it replaces, and where the system allows the owner and group and
// the other extended attributes; an access list or attribute it can not keep refuses the write. A
// file is never written in place: when no new file can be made beside it, the write is refused
// with the reason.
// A symbolic link stays: the file it leads to is replaced, beside itself. Refused, with the path as
// given: an empty path, a folder, a read-only file, a folder that grants no write permission at all
// (to the superuser too, as such a file) or that the user can not make a file in. What is neither a
// file nor a folder (a device such as /dev/null) is written as it stands.
void write_text_file(const std::string& path, std::string_view contents);

// Refuses, before any work, an output that write_text_file would refuse without writing, with the
// failure it would give once the work is done: an empty path or a folder (IsADirectoryError), a
// read-only file or a folder that can not take a new file (PermissionError "[Errno 13] Permission
// denied: 'ro/out.velm'"), a folder that is not there (FileNotFoundError "[Errno 2] No such file or
// directory: 'missing/out.velm'") or is no folder (OSError "[Errno 20] Not a directory: ..."). The
// file and folder are those a write reaches, through symbolic links.
void check_output(const std::string& path);

// Whether two paths lead to one file, compared as files, not as texts: links, "./" and hard links
// count. Files that exist are one when their device and inode are; a path not there yet is compared
// by where a write would put it (through links, from the real folder).
bool same_file(const std::string& a, const std::string& b);
// Whether two files hold the same bytes; false where either can not be read.
bool same_bytes(const std::string& a, const std::string& b);

// A file that an output must not replace: what a refusal calls it ("the model m.velm") and its
// path.
struct NamedFile {
  std::string name;
  std::string path;
};
// The first of `files` that `path` is the same file as (same_file); null where none is.
const NamedFile* same_file_among(const std::string& path, const std::vector<NamedFile>& files);
// Refuses an output that is the same file as one of `files`, with the ValueError
// "<path> is the same file as <its name>".
void refuse_output_over(const std::string& path, const std::vector<NamedFile>& files);

}  // namespace velm
