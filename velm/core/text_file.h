// Reading and writing the text files of models, with the failures worded as the system words them
// ("FileNotFoundError: [Errno 2] No such file or directory: 'a.velm'").
//
//   std::string text = velm::read_text_file("lift.velm", kMaxScriptBytes);
//   velm::write_text_file("lift.velm", scene->give_python_code());
#pragma once

#include <cstddef>
#include <string>

#include "velm/core/errors.h"

namespace velm {

// The failure of a file operation on `path` with the error number `code`.
Error os_error(int code, const std::string& path);

// The whole text of a model file; a file beyond `max_bytes` is refused without reading it whole.
std::string read_text_file(const std::string& path, size_t max_bytes);

// Replaces a file with a text. A plain file is written beside itself and renamed over the old one
// once complete, so a save that fails part-way (a full disk) leaves the previous file as it was.
// An empty path and a read-only file are refused; what is not a plain file (a device, a link, a
// directory) is written as it stands.
void write_text_file(const std::string& path, const std::string& text);

}  // namespace velm
