// Runs a fuzz target's LLVMFuzzerTestOneInput over saved inputs without libFuzzer,
// so that the ordinary test run replays the corpus and the crash reproducers with
// any compiler.  Arguments: files or directories (read recursively; a missing
// directory holds no input).  Fails when no input was found at all.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::size_t replay_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(2);
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // An exactly sized heap copy, as libFuzzer passes it, so that a sanitizer build
    // catches a read one byte past the input.
    auto* input = new std::uint8_t[bytes.size()];
    std::copy(bytes.begin(), bytes.end(), input);
    LLVMFuzzerTestOneInput(input, bytes.size());
    delete[] input;
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
                if (entry.is_regular_file() && entry.path().filename().string().front() != '.') {
                    files.push_back(entry.path());
                }
            }
            std::sort(files.begin(), files.end());
            for (const auto& file : files) replayed += replay_file(file);
        } else if (std::filesystem::exists(path)) {
            replayed += replay_file(path);
        }
    }
    std::printf("replayed %zu inputs\n", replayed);
    return replayed == 0 ? 1 : 0;
}
