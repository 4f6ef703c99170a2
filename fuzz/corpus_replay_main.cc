// Replays the kept fuzz corpus through a fuzz target, so every build checks the inputs the fuzzer
// found without needing libFuzzer. Usage: corpus-replay DIR...

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  std::size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(argv[i], error)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++replayed;
    }
    if (error) {
      std::fprintf(stderr, "corpus-replay: cannot read %s: %s\n", argv[i], error.message().c_str());
      return 1;
    }
  }
  std::printf("corpus-replay: %zu inputs replayed\n", replayed);
  return replayed > 0 ? 0 : 1;
}
