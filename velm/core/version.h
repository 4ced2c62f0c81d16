// The program's version: the project's version in the top CMakeLists.txt, its one source.
//
//   velm::version()   // "0.1.0"
#pragma once

namespace velm {

const char* version();

}  // namespace velm
