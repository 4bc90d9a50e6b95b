// "--version" of the programs: the program's name and the project's version on stdout.
#pragma once

#include <iostream>
#include <string_view>

#ifndef QUOR_VERSION
#error "QUOR_VERSION comes from the build (tools/CMakeLists.txt)"
#endif

namespace quor {

// True when the only argument is "--version"; the version line is printed then.
inline bool PrintVersion(int argc, char** argv, std::string_view Program) {
  if (argc != 2 || std::string_view(argv[1]) != "--version") return false;
  std::cout << Program << " " << QUOR_VERSION << "\n";
  return true;
}

}  // namespace quor
