// A local copy of a tree of small files through the file service (as the file browser's
// copy runs it) next to `cp -r` of the same tree, in one folder of the temporary folder:
// once into an empty destination, where every file is new, and once over a copy already
// there, where every file replaces one. Rounds in turns, paired (bench/paired_rounds.h);
// prints the spreads and the paired ratios (ours over cp's) with the load and the
// processor; asserts nothing.
// Usage: local_copy_throughput [rounds (5)] [files (20000)] [files per folder (1000)]
//        [only the cases whose name holds this text]
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/paired_rounds.h"
#include "services/files/local_files.h"

namespace {

using namespace korvelt;
namespace fs = std::filesystem;

void write_random(const fs::path& path, std::size_t size, std::mt19937_64& random) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t word = random();
    std::memcpy(bytes.data() + i, &word, std::min<std::size_t>(8, size - i));
  }
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

void clear(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

FileEndpoint local_endpoint(const fs::path& path) {
  FileEndpoint endpoint;
  endpoint.protocol = "local";
  endpoint.path = path.string();
  return endpoint;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::stoi(argv[1]) : 5;
  const int file_count = argc > 2 ? std::stoi(argv[2]) : 20000;
  const int per_folder = argc > 3 ? std::max(1, std::stoi(argv[3])) : 1000;
  const std::string only = argc > 4 ? argv[4] : "";
  std::string pattern = (fs::temp_directory_path() / "korvelt-copy-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path work(pattern);
  const fs::path tree = work / "source" / "tree";
  std::mt19937_64 random(47);
  for (int i = 0; i < file_count; ++i) {
    const fs::path folder = tree / ("d" + std::to_string(i / per_folder));
    if (i % per_folder == 0) fs::create_directories(folder);
    write_random(folder / ("f" + std::to_string(i)), 200 + random() % 16000, random);
  }
  const fs::path ours = work / "ours";
  const fs::path theirs = work / "cp";
  const TransferRequest request{local_endpoint(tree.parent_path()), {{tree.string(), "tree", "directory"}},
                                local_endpoint(ours)};
  const TransferLimits limits;
  auto copy_ours = [&] {
    auto done = copy_local_items(request, limits);
    if (!done) std::fprintf(stderr, "copy failed: %s\n", done.error().message.c_str());
    return done.has_value() && done->files == static_cast<std::uint32_t>(file_count);
  };
  auto copy_theirs = [&] { return bench::run_child({"cp", "-r", tree.string(), theirs.string()}, std::chrono::seconds(600)); };
  auto empty = [](const fs::path& folder) {
    return [folder] {
      clear(folder);
      fs::create_directories(folder);
    };
  };
  // The destination holds the tree already (as the last round left it, or made now).
  auto filled = [&](const fs::path& folder) {
    return [&, folder] {
      if (fs::exists(folder / "tree")) return;
      fs::create_directories(folder);
      (void)bench::run_child({"cp", "-r", tree.string(), folder.string()}, std::chrono::seconds(600));
    };
  };
  const bench::Case cases[] = {
      {"new files", {empty(ours), copy_ours}, {empty(theirs), copy_theirs}},
      {"replacing files", {filled(ours), copy_ours}, {filled(theirs), copy_theirs}},
  };
  std::printf("rounds %d, %d files of 200 to 16200 bytes, %d a folder, in %s, on %s; seconds min / median / max, "
              "then the min / median / max of each round's ratio (ours over cp -r's)\n",
              rounds, file_count, per_folder, work.c_str(), bench::processor_model().c_str());
  for (const bench::Case& c : cases) {
    if (c.name.find(only) != std::string::npos) bench::measure_pairs(c, rounds, "cp -r");
  }
  clear(work);
  return 0;
}
