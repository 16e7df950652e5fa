#pragma once
// The reference-counted image: a header (width, height, format) and a list of levels, each a
// data pointer and a row pitch. The image owns nothing by itself: its release callable, which
// by default frees every level with delete[], decides. A view over pixels owned elsewhere
// empties release and adds the borrowed levels, so destroying the view frees only the list.
// Up to 16 levels live inside the object; more move the list to the heap.
#include "core/RefCounted.h"
#include "image/NonCopyable.h"
#include "image/PixelFormat.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace VEK {

struct TImageHeader {
    int32_t width = 0;
    int32_t height = 0;
    int32_t layers = 1;  // always 1; nothing reads it
    PixelFormat format = PixelFormat(0);
    uint8_t reserved = 0;
    uint8_t bits : 3 = 0;  // cleared at construction; nothing reads it
};

class TImage : public NonCopyable, public RefCounted, public TImageHeader {
public:
    struct Level {
        uint8_t* data;
        int32_t rowPitch;
    };

    TImage();
    ~TImage() override;

    // A new image of the given size and format with one level of its own, rows raised to whole
    // blocks. Reference count 0. Null when the width or the level's row pitch does not fit the
    // 32-bit fields.
    static TImage* Create(uint32_t width, int32_t height, PixelFormat format);

    void AddLevel(uint8_t* data, int32_t rowPitch);
    // delete[]s every level's data and clears the entry; the entries stay in the list.
    void FreeLevels();

    size_t GetLevelCount() const { return m_levelCount; }
    Level& GetLevel(size_t index) { return m_levels[index]; }
    const Level& GetLevel(size_t index) const { return m_levels[index]; }

    // Called with the image on destruction when not empty.
    std::function<void(TImage*)> release;

private:
    static constexpr size_t kArenaBytes = 256;
    static constexpr size_t kReservedLevels = 16;

    Level* AllocateLevels(size_t count);
    void FreeLevelStorage(Level* storage, size_t count);
    void Grow(size_t capacity);

    uint8_t* m_arenaNext;
    alignas(Level) uint8_t m_arena[kArenaBytes];
    Level* m_levels = nullptr;
    size_t m_levelCount = 0;
    size_t m_levelCapacity = 0;
};

} // namespace VEK
