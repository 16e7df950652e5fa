// The decoder's entropy decoding, step for step, keeping of each block only which of its
// coefficients are not zero (a progressive refinement scan reads one bit for each of those). Its
// bit buffer is kept exactly, with the count of the buffer's leading bits that came from the
// file: bytes past the end of the file, and everything after the marker that ends the data,
// enter the buffer as zeros behind them, and a block that takes one of those is made up.
#include "image/JpegScan.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace DecoderInput::Jpeg {

namespace {

constexpr uint32_t kBitMask[17] = {0,   1,    3,    7,    15,   31,    63,    127,  255,
                                   511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};
constexpr int32_t kBias[16] = {0,   -1,   -3,   -7,   -15,   -31,   -63,   -127,
                               -255, -511, -1023, -2047, -4095, -8191, -16383, -32767};
// The place in the block of each coefficient in scan order; a run past the end lands on the last.
constexpr uint8_t kDezigzag[64 + 15] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20,
    13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45,
    38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

bool IsRestart(uint8_t m) { return m >= 0xD0 && m <= 0xD7; }

uint32_t RotateLeft(uint32_t x, int n) { return n == 0 ? x : (x << n) | (x >> (32 - n)); }

class BitReader {
public:
    BitReader(DecoderCursor& c, uint8_t* marker) : m_c(c), m_marker(marker) {}

    // At the start of a scan and after each restart marker.
    void Reset()
    {
        m_buffer = 0;
        m_bits = 0;
        m_realBits = 0;
        m_noMore = false;
        *m_marker = kNoMarker;
    }

    // Fills the buffer past 24 bits, or up to the marker that ends the data.
    void Grow()
    {
        do {
            uint32_t b = 0;
            bool real = false;
            if (!m_noMore) {
                real = !m_c.AtEnd();
                b = m_c.Get8();
                if (b == 0xFF) {
                    bool inside = !m_c.AtEnd();
                    uint32_t x = m_c.Get8();
                    while (x == 0xFF) {
                        inside = !m_c.AtEnd();
                        x = m_c.Get8();
                    }
                    if (x != 0) {
                        *m_marker = uint8_t(x);
                        m_noMore = true;
                        return;
                    }
                    real = real && inside;
                }
            }
            m_buffer |= b << (24 - m_bits);
            m_bits += 8;
            if (real && m_realBits == m_bits - 8)
                m_realBits += 8;
        } while (m_bits <= 24);
    }

    int Bits() const { return m_bits; }
    bool MadeUp() const { return m_madeUp; }

    // The decoder's Huffman decoding: the symbol, or -1 where it fails.
    int Decode(const HuffmanTable& h)
    {
        if (m_bits < 16)
            Grow();
        const uint32_t c = (m_buffer >> (32 - kFastBits)) & ((1u << kFastBits) - 1);
        const uint32_t k = h.fast[c];
        if (k < 255) {
            const int s = h.size[k];
            if (s > m_bits)
                return -1;
            Take(s);
            m_buffer <<= s;
            return h.values[k];
        }
        const uint32_t top = m_buffer >> 16;
        int length = kFastBits + 1;
        while (top >= h.maxCode[length])
            ++length;
        if (length == 17 || length > m_bits)
            return -1;
        const int32_t index = int32_t((m_buffer >> (32 - length)) & kBitMask[length]) + h.delta[length];
        Take(length);
        m_buffer <<= length;
        return h.values[index];
    }

    // The decoder's receive-and-extend of an n-bit value.
    int32_t Extend(int n)
    {
        if (m_bits < n)
            Grow();
        const int32_t sign = int32_t(m_buffer >> 31);
        uint32_t k = RotateLeft(m_buffer, n);
        Take(n);
        m_buffer = k & ~kBitMask[n];
        k &= kBitMask[n];
        return int32_t(k) + (kBias[n] & (sign - 1));
    }

    uint32_t GetBits(int n)
    {
        if (m_bits < n)
            Grow();
        uint32_t k = RotateLeft(m_buffer, n);
        Take(n);
        m_buffer = k & ~kBitMask[n];
        return k & kBitMask[n];
    }

    bool GetBit()
    {
        if (m_bits < 1)
            Grow();
        const uint32_t k = m_buffer;
        Take(1);
        m_buffer <<= 1;
        return k & 0x80000000u;
    }

private:
    // Uses up n bits; a bit the file does not hold makes the block made up. The walk stops
    // there, so the buffer never runs below zero bits as the decoder's may.
    void Take(int n)
    {
        if (n > m_realBits || n > m_bits) {
            m_madeUp = true;
            n = std::min(n, m_bits);
        }
        m_bits -= n;
        m_realBits = std::max(0, m_realBits - n);
    }

    DecoderCursor& m_c;
    uint8_t* m_marker;
    uint32_t m_buffer = 0;
    int m_bits = 0;
    int m_realBits = 0;  // the leading bits of the buffer that came from the file
    bool m_noMore = false;
    bool m_madeUp = false;
};

class ScanWalk {
public:
    ScanWalk(DecoderCursor& c, uint8_t* marker, const Scan& scan) : m_reader(c, marker), m_marker(marker), m_scan(scan)
    {
        for (int k = scan.spectralStart; k <= int(scan.spectralEnd); ++k)
            m_band |= uint64_t(1) << kDezigzag[k];
        Restart();
    }

    bool Run()
    {
        const bool interleaved = m_scan.count > 1;
        if (!interleaved) {
            const ScanComponent& k = *m_scan.components[0];
            const uint64_t blocks = k.blocksAcross * k.blocksDown;
            for (uint64_t b = 0; b < blocks;) {
                // Blocks inside a run of empty bands take no bits: counted down together.
                const uint64_t empty = SkippableEmptyBlocks(blocks - b);
                if (empty > 0) {
                    m_eobRun -= empty;
                    m_todo -= int64_t(empty);
                    b += empty;
                    continue;
                }
                if (!Block(k, b))
                    return false;
                ++b;
                if (!AfterUnit(b == blocks))
                    return false;
            }
            return true;
        }
        const uint64_t mcus = m_scan.mcusAcross * m_scan.mcusDown;
        for (uint64_t mcu = 0; mcu < mcus; ++mcu) {
            for (uint32_t i = 0; i < m_scan.count; ++i) {
                const ScanComponent& k = *m_scan.components[i];
                for (uint32_t block = 0; block < k.h * k.v; ++block)
                    if (!Block(k, kNoPlace))
                        return false;
            }
            if (!AfterUnit(mcu + 1 == mcus))
                return false;
        }
        return true;
    }

private:
    static constexpr uint64_t kNoPlace = ~uint64_t(0);

    void Restart()
    {
        m_reader.Reset();
        m_todo = m_scan.restartInterval ? m_scan.restartInterval : 0x7FFFFFFF;
        m_eobRun = 0;
    }

    // The restart countdown after each unit (a block alone, or an MCU). The decoder ends the
    // scan where the marker it finds is no restart marker: before the last unit, early.
    bool AfterUnit(bool last)
    {
        if (--m_todo > 0)
            return true;
        if (m_reader.Bits() < 24)
            m_reader.Grow();
        if (!IsRestart(*m_marker))
            return last;
        Restart();
        return true;
    }

    uint64_t SkippableEmptyBlocks(uint64_t left) const
    {
        if (!m_scan.progressive || m_scan.spectralStart == 0 || m_scan.approximationHigh != 0 || m_eobRun == 0 ||
            m_todo <= 1)
            return 0;
        return std::min({m_eobRun, uint64_t(m_todo - 1), left});
    }

    // One block; `place` is its index among the component's blocks in a scan of it alone.
    bool Block(const ScanComponent& k, uint64_t place)
    {
        bool ok;
        if (!m_scan.progressive)
            ok = Sequential(k);
        else if (m_scan.spectralStart == 0 || m_scan.count > 1)
            ok = ProgressiveDc(k);
        else
            ok = ProgressiveAc(k, place);
        return ok && !m_reader.MadeUp();
    }

    bool Sequential(const ScanComponent& k)
    {
        if (m_reader.Bits() < 16)
            m_reader.Grow();
        if (!DcDifference(k))
            return false;
        int z = 1;
        do {
            int r, s;
            if (!AcSymbol(k, &r, &s))
                return false;
            if (s == 0) {
                if (r != 15)
                    break;  // end of block
                z += 16;
            } else {
                z += r + 1;
                m_reader.Extend(s);
            }
        } while (z < 64);
        return true;
    }

    bool ProgressiveDc(const ScanComponent& k)
    {
        if (m_scan.spectralEnd != 0)
            return false;  // the decoder does not mix DC and AC coefficients in a scan
        if (m_reader.Bits() < 16)
            m_reader.Grow();
        if (m_scan.approximationHigh != 0) {
            m_reader.GetBit();
            return true;
        }
        return DcDifference(k);
    }

    // The decoder tops its bits up before each AC symbol of a first scan (and again inside the
    // decoding, past a marker with zeros).
    // The symbol is a run of zero coefficients and the bit count of the value after them; false
    // where the decoder fails.
    bool AcSymbol(const ScanComponent& k, int* run, int* bits)
    {
        if (m_reader.Bits() < 16)
            m_reader.Grow();
        const int rs = m_reader.Decode(*k.ac);
        *run = rs >> 4;
        *bits = rs & 15;
        return rs >= 0;
    }

    // A block's DC difference: its bit count, then that many bits.
    bool DcDifference(const ScanComponent& k)
    {
        const int t = m_reader.Decode(*k.dc);
        if (t < 0 || t > 15)
            return false;
        if (t)
            m_reader.Extend(t);
        return true;
    }

    bool ProgressiveAc(const ScanComponent& k, uint64_t place)
    {
        uint64_t* nonZero = k.nonZero ? k.nonZero + place : nullptr;
        if (m_scan.approximationHigh == 0) {
            if (m_eobRun) {
                --m_eobRun;
                return true;
            }
            const int shift = int(m_scan.approximationLow);
            int z = int(m_scan.spectralStart);
            do {
                int r, s;
                if (!AcSymbol(k, &r, &s))
                    return false;
                if (s == 0) {
                    if (r < 15) {
                        m_eobRun = uint64_t(1) << r;
                        if (r)
                            m_eobRun += m_reader.GetBits(r);
                        --m_eobRun;
                        break;
                    }
                    z += 16;
                } else {
                    z += r;
                    const uint8_t at = kDezigzag[z++];
                    const int16_t value = int16_t(m_reader.Extend(s) * (1 << shift));
                    if (nonZero)
                        *nonZero = value ? *nonZero | uint64_t(1) << at : *nonZero & ~(uint64_t(1) << at);
                }
            } while (z <= int(m_scan.spectralEnd));
            return true;
        }
        // A refinement reads coefficients that only a first DC scan has set.
        if (!nonZero)
            return false;
        if (m_eobRun) {
            --m_eobRun;
            for (int n = std::popcount(*nonZero & m_band); n > 0; --n)
                m_reader.GetBit();
            return true;
        }
        int z = int(m_scan.spectralStart);
        do {
            const int rs = m_reader.Decode(*k.ac);
            if (rs < 0)
                return false;
            const int s = rs & 15;
            int r = rs >> 4;
            if (s == 0) {
                if (r < 15) {
                    m_eobRun = (uint64_t(1) << r) - 1;
                    if (r)
                        m_eobRun += m_reader.GetBits(r);
                    r = 64;  // to the end of the band
                }
            } else {
                if (s != 1)
                    return false;
                m_reader.GetBit();  // its sign
            }
            while (z <= int(m_scan.spectralEnd)) {
                const uint64_t bit = uint64_t(1) << kDezigzag[z++];
                if (*nonZero & bit) {
                    m_reader.GetBit();
                } else {
                    if (r == 0) {
                        if (s != 0)
                            *nonZero |= bit;
                        break;
                    }
                    --r;
                }
            }
        } while (z <= int(m_scan.spectralEnd));
        return true;
    }

    BitReader m_reader;
    uint8_t* m_marker;
    const Scan& m_scan;
    uint64_t m_band = 0;  // the places of the scan's coefficients
    int64_t m_todo = 0;
    uint64_t m_eobRun = 0;
};

} // namespace

bool BuildHuffmanTable(const uint32_t counts[16], HuffmanTable* h)
{
    uint32_t total = 0;
    for (int i = 0; i < 16; ++i)
        total += counts[i];
    if (total > 256)
        return false;
    int k = 0;
    for (int i = 0; i < 16; ++i)
        for (uint32_t j = 0; j < counts[i]; ++j)
            h->size[k++] = uint8_t(i + 1);
    h->size[k] = 0;
    uint32_t code = 0;
    k = 0;
    for (int j = 1; j <= 16; ++j) {
        h->delta[j] = int32_t(k) - int32_t(code);
        if (h->size[k] == j) {
            while (h->size[k] == j)
                h->code[k++] = uint16_t(code++);
            if (code - 1 >= (1u << j))
                return false;
        }
        h->maxCode[j] = code << (16 - j);
        code <<= 1;
    }
    h->maxCode[17] = 0xFFFFFFFFu;
    std::memset(h->fast, 255, sizeof(h->fast));
    for (int i = 0; i < k; ++i) {
        const int s = h->size[i];
        if (s <= kFastBits) {
            const int c = h->code[i] << (kFastBits - s);
            const int m = 1 << (kFastBits - s);
            for (int j = 0; j < m; ++j)
                h->fast[c + j] = uint8_t(i);
        }
    }
    return true;
}

bool WalkScan(DecoderCursor& c, uint8_t* marker, const Scan& scan)
{
    ScanWalk walk(c, marker, scan);
    return walk.Run();
}

} // namespace DecoderInput::Jpeg
