#pragma once
// The codecs a stored block may be compressed with, and the detection that readers apply right
// after opening a file: a block that starts with a codec's signature (or names a codec in its
// "Compressor" metadata) is read through a decoding block of that codec. Detection never turns
// a successful open into a failure: a block that does not open as a container stays raw.
#include "blocks/IBlock.h"

#include <cstdint>

namespace VEK {

// Makes a decoding block over *raw in *out; on failure *out is null and the kind is returned.
using BlockCodecFactory = ErrorKind (*)(RefPtr<IBlock>* out, RefPtr<IBlock>* raw);

struct BlockCodecEntry {
    uint32_t signature;         // the first 4 bytes of the container, read little-endian
    BlockCodecFactory factory;  // null for row 0, "no codec"
};

// Row 0: no codec; row 1: "LZ4 "; row 2: "ZSTD". The row number is the codec number.
constexpr uint32_t kBlockCodecCount = 3;
extern const BlockCodecEntry BlockCodecTable[kBlockCodecCount];

// Open flags that turn detection off: raw (0x40) and write (2).
constexpr uint32_t kOpenFlagWrite = 0x02;
constexpr uint32_t kOpenFlagRaw = 0x40;

// The interned name "Compressor", the metadata key under which a block may name its codec.
// Interned on first use; the program's start-up touches it to fix its place in the order.
NameHandle CompressorName();

// Applies codec detection to the block that *block holds, opened with openFlags. When a codec
// applies and its container opens, *block is replaced by the decoding block (which keeps its
// own reference to the opened one); in every other case *block is left as it was.
void DetectBlockCodec(RefPtr<IBlock>* block, uint32_t openFlags);

} // namespace VEK
