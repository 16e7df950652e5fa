#pragma once
// Inside image/: the entropy-coded data of one JPEG scan, walked as the image decoder reads it
// (its Huffman tables, its bit buffer, what it does at a restart marker and past the end of the
// data), without the transform and without the image. The walk answers whether every block of
// the scan is decoded from bits the file holds. Past the end of a scan's data (a marker, or the
// end of the file) the decoder reads zero bits, and where a restart marker is missing it stops
// the scan: either way it leaves blocks that the file never describes.
#include "image/DecoderInputFormats.h"

#include <cstdint>

namespace DecoderInput::Jpeg {

constexpr uint8_t kNoMarker = 0xFF;
constexpr int kFastBits = 9;

// A Huffman table as the decoder builds it from a table segment.
struct HuffmanTable {
    uint8_t fast[1 << kFastBits];
    uint16_t code[256];
    uint8_t values[256];
    uint8_t size[257];
    uint32_t maxCode[18];
    int32_t delta[17];
};

// From the code counts of each length, as the decoder builds it; false where the decoder fails
// on them, or where they hold more codes than its table has room for (it would write past it).
bool BuildHuffmanTable(const uint32_t counts[16], HuffmanTable* table);

// A component as a scan reads it.
struct ScanComponent {
    uint32_t h, v;                       // sampling factors
    uint64_t blocksAcross, blocksDown;   // the blocks a scan of this component alone covers
    const HuffmanTable* dc;
    const HuffmanTable* ac;
    // Progressive files: for each of those blocks, a bit for each coefficient (by its place in
    // the block) that is not zero. Null until a first DC scan of the component has set them.
    uint64_t* nonZero;
};

struct Scan {
    bool progressive;
    uint32_t spectralStart, spectralEnd, approximationHigh, approximationLow;
    uint32_t restartInterval;
    uint64_t mcusAcross, mcusDown;  // of an interleaved scan
    ScanComponent* components[4];
    uint32_t count;
};

// Walks the scan's data from the cursor, leaving the cursor and *marker (the marker the
// decoder found and holds for its next marker read, or kNoMarker) where the decoder leaves
// them. False when the decoder fails on the data, reads a bit for one of the scan's blocks
// that the file does not hold, or stops before the scan's last block.
bool WalkScan(DecoderCursor& c, uint8_t* marker, const Scan& scan);

} // namespace DecoderInput::Jpeg
