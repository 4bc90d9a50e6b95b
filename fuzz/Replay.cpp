// Runs a fuzz target once on every file of the folders given, without libFuzzer: the committed
// corpus (fuzz/corpus) is replayed so by ctest in the sanitizer build, where a crash or a
// sanitizer report fails the test. Exit code 1 when a folder holds no file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size);

int main(int Argc, char** Argv) {
  LLVMFuzzerInitialize(&Argc, &Argv);
  for (int i = 1; i < Argc; ++i) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(Argv[i], error), end; !error && it != end;
         it.increment(error)) {
      if (it->is_regular_file()) files.push_back(it->path());
    }
    if (error) {
      std::fprintf(stderr, "replay: cannot list %s: %s\n", Argv[i], error.message().c_str());
      return 1;
    }
    if (files.empty()) {
      std::fprintf(stderr, "replay: no input in %s\n", Argv[i]);
      return 1;
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
        return 1;
      }
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("replay: %zu inputs of %s\n", files.size(), Argv[i]);
  }
  return 0;
}
