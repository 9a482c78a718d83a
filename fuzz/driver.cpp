// Stand-in for libFuzzer in ordinary builds: runs every file of the seed
// corpus folders given on the command line, then a fixed series of random
// inputs (reproducible: the seed is constant), mutated from the seeds.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Input = std::vector<uint8_t>;

// Collects the whole binary contents of every file directly inside each argument that names a
// folder; arguments that are not folders are passed over without a message.
std::vector<Input> readSeeds(int argc, char** argv) {
    std::vector<Input> seeds;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path folder(argv[i]);
        if (!std::filesystem::is_directory(folder))
            continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::ifstream file(entry.path(), std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>());
        }
    }
    return seeds;
}

Input mutate(const Input& seed, std::mt19937& random) {
    Input input = seed;
    // Each mutated input gets one to eight edits, each an insert, an erase, an overwrite or a
    // resize.
    const int edits = 1 + int(random() % 8);
    for (int e = 0; e < edits; ++e) {
        // One byte in four is taken from a fixed six-byte list, and the rest are any value.
        const uint8_t byte =
            uint8_t(random() % 4 == 0 ? "\x02\x03\x06\x0d,:"[random() % 6] : random());
        switch (random() % 4) {
        case 0:
            // The position ranges over size + 1 slots, so a byte can also be appended at the end.
            input.insert(input.begin() + long(input.empty() ? 0 : random() % (input.size() + 1)),
                         byte);
            break;
        case 1:
            // Erase and overwrite are skipped on an empty input, because `random() % input.size()`
            // would divide by zero.
            if (!input.empty())
                input.erase(input.begin() + long(random() % input.size()));
            break;
        case 2:
            if (!input.empty())
                input[random() % input.size()] = byte;
            break;
        default:
            // The new length runs from 0 to size + 1, so this mostly cuts the tail and adds at
            // most one zero byte.
            input.resize(random() % (input.size() + 2));
            break;
        }
    }
    return input;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<Input> seeds = readSeeds(argc, argv);
    for (const Input& seed : seeds)
        LLVMFuzzerTestOneInput(seed.data(), seed.size());

    // A constant seed makes every run generate the same series, so a failing input comes back on
    // the next run.
    std::mt19937 random(20261212u);
    constexpr int kRuns = 20000;
    for (int run = 0; run < kRuns; ++run) {
        Input input;
        // With seeds, three runs in four mutate a random seed. Every fourth run, and every run
        // when no seeds were found, uses 0 to 511 fresh random bytes.
        if (!seeds.empty() && run % 4 != 0) {
            input = mutate(seeds[random() % seeds.size()], random);
        } else {
            input.resize(random() % 512);
            for (uint8_t& byte : input)
                byte = uint8_t(random());
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    // This is reached only if no call ended the process.
    std::printf("%zu seeds and %d generated inputs ran without a fault\n", seeds.size(), kRuns);
    return 0;
}
