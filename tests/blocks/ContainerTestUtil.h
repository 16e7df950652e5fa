#pragma once
// Helpers for the block tests: deterministic data, containers written through our own writer,
// and containers assembled byte by byte (for the malformed ones).
#include "blocks/LZ4Block.h"
#include "blocks/MemoryBlock.h"
#include "blocks/ZstdBlock.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace blocktest {

using Bytes = std::vector<uint8_t>;

enum class Codec { LZ4Fast, LZ4HC, Zstd };

inline const char* CodecName(Codec c)
{
    return c == Codec::LZ4Fast ? "LZ4Fast" : c == Codec::LZ4HC ? "LZ4HC" : "Zstd";
}

// Half the bytes repeat short runs so pages compress; the rest is noise, so some pages may not.
inline Bytes MakeData(uint64_t size, uint32_t seed, bool compressible = true)
{
    std::mt19937 rng(seed);
    Bytes out(size);
    for (uint64_t i = 0; i < size; ++i) {
        if (compressible && (i / 512) % 2 == 0)
            out[i] = static_cast<uint8_t>((i / 7) & 0x3F);
        else
            out[i] = static_cast<uint8_t>(rng());
    }
    return out;
}

inline RefPtr<VEK::CMemoryBlock> MemoryBlockOf(const Bytes& bytes)
{
    RefPtr<VEK::CMemoryBlock> block(new VEK::CMemoryBlock);
    block->Assign(bytes.data(), bytes.size());
    return block;
}

inline Bytes ContentOf(VEK::IBlock* block)
{
    Bytes out(block->GetSize());
    if (!out.empty() && block->Read(0, out.data(), out.size()) != nullptr)
        out.clear();
    return out;
}

inline RefPtr<VEK::CPageCompressBlock> NewCodecBlock(Codec codec)
{
    if (codec == Codec::Zstd)
        return RefPtr<VEK::CPageCompressBlock>(new VEK::ZstdBlock);
    auto* b = new VEK::LZ4Block;
    b->SetLevel(codec == Codec::LZ4Fast ? -1 : 0);
    return RefPtr<VEK::CPageCompressBlock>(b);
}

// Writes data as a container through the block's own writing side and returns its bytes.
inline Bytes WriteContainer(Codec codec, const Bytes& data, uint32_t pageSize, uint32_t flags)
{
    RefPtr<VEK::CMemoryBlock> file(new VEK::CMemoryBlock);
    {
        RefPtr<VEK::CPageCompressBlock> block = NewCodecBlock(codec);
        if (block->Create(file, pageSize, flags) || block->SetSize(data.size()) ||
            (data.size() && block->Write(0, data.data(), data.size())) || block->Flush(false))
            return {};
    }
    return ContentOf(file.Get());
}

inline void PutU32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A container assembled from parts: header fields, an explicit offset table and page bytes.
struct RawContainer {
    const char* signature = "LZ4 ";
    uint32_t size = 0;
    uint32_t pageWord = 0x10000;
    std::vector<uint32_t> table;  // written as given
    bool tableAtEnd = false;
    Bytes pages;

    Bytes Build() const
    {
        Bytes b(signature, signature + 4);
        PutU32(b, size);
        PutU32(b, pageWord);
        if (!tableAtEnd)
            for (uint32_t v : table)
                PutU32(b, v);
        b.insert(b.end(), pages.begin(), pages.end());
        if (tableAtEnd)
            for (uint32_t v : table)
                PutU32(b, v);
        return b;
    }
};

inline std::string ThreadError()
{
    const char* t = GetThreadErrorText();
    return t ? t : "";
}

} // namespace blocktest
