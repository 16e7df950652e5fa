// The folder of images a benchmark reads: the one TEXMILL_BENCH_IMAGES names when set, else the
// repository's own test images (tests/data/). The file names are those of tests/data/README.md.
#pragma once

#include <cstdlib>
#include <string>

inline std::string BenchImagesDir()
{
    const char* dir = std::getenv("TEXMILL_BENCH_IMAGES");
    return dir && *dir ? dir : TEXMILL_TEST_DATA_DIR;
}
