#pragma once
// A block whose bytes live in memory. Starts empty or as a copy of given bytes; SetSize
// extends with zeros. Reads and writes past the size fail with "Block Error".
#include "blocks/IBlock.h"
#include "core/CriticalSection.h"

#include <cstdint>

namespace VEK {

class CMemoryBlock : public IBlock {
public:
    CMemoryBlock() = default;
    ~CMemoryBlock() override;

    // Replaces the content with a copy of count bytes.
    ErrorKind Assign(const void* data, uint64_t count);

    ErrorKind Read(uint64_t offset, void* destination, uint64_t count) override;
    ErrorKind Write(uint64_t offset, const void* source, uint64_t count) override;
    uint64_t GetSize() override;
    ErrorKind SetSize(uint64_t size) override;
    ErrorKind Flush(bool force) override;

    // The bytes themselves, valid until the next SetSize or Assign. For the block's owner.
    const uint8_t* Data() const { return m_pData; }

private:
    CriticalSection m_lock;
    uint8_t* m_pData = nullptr;
    uint64_t m_uSize = 0;
    uint64_t m_uCapacity = 0;
};

} // namespace VEK
