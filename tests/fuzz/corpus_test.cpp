// The fuzz target's checks over the committed seed inputs, as an ordinary test in the
// normal build (and so under the sanitizer build too): every input that once showed a
// fault, and every kind of script the seeds stand for, keeps passing them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

TEST(FuzzCorpus, EverySeedPassesTheTargetsChecks) {
  std::vector<fs::path> seeds;
  for (const auto& entry : fs::directory_iterator(FUZZ_CORPUS_DIR)) {
    if (entry.is_regular_file()) seeds.push_back(entry.path());
  }
  std::sort(seeds.begin(), seeds.end());
  ASSERT_FALSE(seeds.empty()) << "no seeds in " << FUZZ_CORPUS_DIR;
  LLVMFuzzerInitialize(nullptr, nullptr);
  for (const fs::path& seed : seeds) {
    SCOPED_TRACE(seed.filename().string());
    std::ifstream in(seed, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A failed check prints what failed and aborts, as the fuzzer needs.
    std::cerr << "seed " << seed.filename().string() << "\n";
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
}

}  // namespace
