/*
 * Keeps the level list in a byte arena inside the object until it outgrows it, then on the heap.
 * Grow copies the entries into new storage before handing the old back. Create sizes one owned
 * level by raising the sides to whole blocks.
 */
#include "image/Image.h"

#include <climits>
#include <cstring>
#include <new>

namespace VEK {

TImage::TImage() : m_arenaNext(m_arena)
{
    release = [](TImage* image) { image->FreeLevels(); };
    Grow(kReservedLevels);
}

TImage::~TImage()
{
    if (release)
        release(this);
    release = nullptr;
    // This runs after release, so release can still read the entries it frees.
    FreeLevelStorage(m_levels, m_levelCapacity);
}

TImage::Level* TImage::AllocateLevels(size_t count)
{
    size_t bytes = count * sizeof(Level);
    // Storage comes from the arena while its unused tail still fits. Otherwise it comes from the
    // heap, and FreeLevelStorage gives it back with operator delete.
    if (size_t(m_arena + kArenaBytes - m_arenaNext) >= bytes) {
        Level* storage = reinterpret_cast<Level*>(m_arenaNext);
        m_arenaNext += bytes;
        return storage;
    }
    return static_cast<Level*>(::operator new(bytes));
}

void TImage::FreeLevelStorage(Level* storage, size_t count)
{
    if (!storage)
        return;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(storage);
    if (bytes >= m_arena && bytes < m_arena + kArenaBytes) {
        // Arena space comes back only when it was the last piece handed out.
        if (bytes + count * sizeof(Level) == m_arenaNext)
            m_arenaNext = bytes;
        return;
    }
    ::operator delete(storage);
}

void TImage::Grow(size_t capacity)
{
    // The new storage is taken before the old is freed, so the entries are copied out of their old
    // place before that place can be reused.
    Level* storage = AllocateLevels(capacity);
    if (m_levelCount)
        std::memcpy(storage, m_levels, m_levelCount * sizeof(Level));
    FreeLevelStorage(m_levels, m_levelCapacity);
    m_levels = storage;
    m_levelCapacity = capacity;
}

void TImage::AddLevel(uint8_t* data, int32_t rowPitch)
{
    if (m_levelCount == m_levelCapacity)
        Grow(m_levelCapacity ? m_levelCapacity * 2 : kReservedLevels);
    m_levels[m_levelCount++] = Level{data, rowPitch};
}

void TImage::FreeLevels()
{
    for (size_t i = 0; i < m_levelCount; ++i) {
        delete[] m_levels[i].data;
        m_levels[i].data = nullptr;
        m_levels[i].rowPitch = 0;
    }
}

TImage* TImage::Create(uint32_t width, int32_t height, PixelFormat format)
{
    const PixelFormatDesc& desc = GetPixelFormatDesc(format);
    int64_t b = desc.blockSize;
    int64_t p = desc.bitsPerPixel;
    int64_t rowPitch = 0;
    int64_t bytes = 0;
    // A blockSize of 0 or less leaves rowPitch and bytes at 0, so the image gets one empty level.
    if (b > 0) {
        // 64-bit throughout: a 32-bit product of large sides would wrap to a short buffer.
        int64_t w = (int64_t(width) + b - 1) & ~(b - 1);
        int64_t h = height > 0 ? (int64_t(height) + b - 1) & ~(b - 1) : 0;
        rowPitch = w * b * p / 8;
        bytes = h * w * p / 8;
    }
    if (width > uint32_t(INT32_MAX) || rowPitch > INT32_MAX)
        return nullptr;
    TImage* image = new TImage();
    image->width = int32_t(width);
    image->height = height;
    image->format = format;
    image->AddLevel(new uint8_t[size_t(bytes)], int32_t(rowPitch));
    return image;
}

} // namespace VEK
