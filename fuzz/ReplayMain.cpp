// The plain-program form of a fuzz target: runs every file named on the command line, and every
// regular file of every folder named there, through LLVMFuzzerTestOneInput once, in name order.
// A failed check or a sanitizer report ends the run like it ends a fuzzing run; finding no input
// at all is an error too, so a test whose corpus went missing cannot pass.
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

bool IsRegularFile(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void CollectInputs(const std::string& path, std::vector<std::string>& inputs)
{
    if (IsRegularFile(path)) {
        inputs.push_back(path);
        return;
    }
    DIR* folder = opendir(path.c_str());
    if (!folder) {
        std::fprintf(stderr, "replay: cannot open %s\n", path.c_str());
        std::exit(1);
    }
    std::vector<std::string> names;
    while (dirent* entry = readdir(folder)) {
        const std::string file = path + "/" + entry->d_name;
        if (entry->d_name[0] != '.' && IsRegularFile(file))
            names.push_back(file);
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
    inputs.insert(inputs.end(), names.begin(), names.end());
}

// The file's bytes in a buffer of exactly their size (one byte for an empty file), so that the
// address sanitizer sees a read past the input as it does under libFuzzer.
uint8_t* ReadInput(const std::string& path, size_t* size)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    std::string bytes;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.append(chunk, got);
    std::fclose(file);
    *size = bytes.size();
    auto* data = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!bytes.empty())
        std::memcpy(data, bytes.data(), bytes.size());
    return data;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i)
        CollectInputs(argv[i], inputs);
    if (inputs.empty()) {
        std::fprintf(stderr, "replay: no input\n");
        return 1;
    }
    for (const std::string& input : inputs) {
        size_t size = 0;
        uint8_t* data = ReadInput(input, &size);
        // Named before it runs, so that the input of a failure is the last name printed.
        std::printf("%s\n", input.c_str());
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(data, size);
        std::free(data);
    }
    std::printf("replayed %zu inputs\n", inputs.size());
    return 0;
}
