// Replays inputs through a fuzz target without libFuzzer, so that the normal test run keeps
// every corpus and crash input passing: each argument is a file or a directory of files (names
// starting with "." are skipped), given to LLVMFuzzerTestOneInput in name order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char chunk[65536];
  std::size_t count = 0;
  while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, count);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return !failed;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t replayed = 0;
  for (int argument = 1; argument < argc; ++argument) {
    const boost::filesystem::path given(argv[argument]);
    std::vector<boost::filesystem::path> inputs;
    if (boost::filesystem::is_directory(given)) {
      for (const auto& entry : boost::filesystem::directory_iterator(given)) {
        if (entry.path().filename().string().rfind('.', 0) != 0) inputs.push_back(entry.path());
      }
      std::sort(inputs.begin(), inputs.end());
    } else if (boost::filesystem::is_regular_file(given)) {
      inputs.push_back(given);
    } else {
      std::fprintf(stderr, "no such input: %s\n", argv[argument]);
      return 2;
    }
    for (const boost::filesystem::path& input : inputs) {
      std::string bytes;
      if (!ReadWholeFile(input.string(), bytes)) {
        std::fprintf(stderr, "cannot read %s\n", input.string().c_str());
        return 2;
      }
      std::fprintf(stderr, "replaying %s\n", input.string().c_str());
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      ++replayed;
    }
  }
  std::fprintf(stderr, "replayed %zu inputs\n", replayed);
  return replayed > 0 ? 0 : 1;
}
