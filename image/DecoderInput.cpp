/*
 * Decides what the image decoder is given for a file. Recognise names the format the decoder would
 * take the file for, testing signatures in the decoder's own order, and Check sends it to that
 * format's check or mend from DecoderInputFormats.h. Checks that take no memory answer only
 * Decodable or Refused. Bytes of no known format pass unchecked and are left to the decoder.
 * PrepareDecoderInput empties the mended buffer before and after the check, so a mended copy
 * survives only with a Decodable answer.
 */
#include "image/DecoderInput.h"

#include "image/DecoderInputFormats.h"
#include "image/RadianceScanlines.h"

#include <cstring>

namespace {

enum class Format { Png, Bmp, Gif, Psd, Pic, Jpeg, Pnm, Hdr, Tga, Unknown };

bool StartsWith(const uint8_t* bytes, uint64_t size, const char* text, uint64_t length)
{
    return size >= length && std::memcmp(bytes, text, length) == 0;
}

bool IsBmp(const uint8_t* bytes, uint64_t size)
{
    DecoderCursor c(bytes, size);
    if (c.Get8() != 'B' || c.Get8() != 'M')
        return false;
    // Skipping twelve bytes after the two-byte signature puts the cursor at byte 14, where the
    // info header's size lies; a file too short to hold it reads 0 and is not taken for BMP.
    c.Skip(12);  // file size, two reserved words, pixel offset
    const uint32_t headerSize = c.Get32Le();
    return headerSize == 12 || headerSize == 40 || headerSize == 56 || headerSize == 108 || headerSize == 124;
}

bool IsPic(const uint8_t* bytes, uint64_t size)
{
    // The size test must come first: bytes 88 to 91 are read directly, not through the cursor that
    // reads zeros past the end.
    return StartsWith(bytes, size, "\x53\x80\xF6\x34", 4) && size >= 92 && std::memcmp(bytes + 88, "PICT", 4) == 0;
}

bool IsJpeg(const uint8_t* bytes, uint64_t size)
{
    DecoderCursor c(bytes, size);
    if (c.Get8() != 0xFF)
        return false;
    uint8_t m = c.Get8();
    // Fill bytes of 0xFF before the marker are skipped; past the end the cursor reads 0, which
    // ends the loop.
    while (m == 0xFF)
        m = c.Get8();
    return m == 0xD8;
}

// The decoder's own test, the loosest of all: it has no magic number.
bool IsTga(const uint8_t* bytes, uint64_t size)
{
    DecoderCursor c(bytes, size);
    c.Get8();  // id length
    const uint32_t colorMapType = c.Get8();
    if (colorMapType > 1)
        return false;
    uint32_t kind = c.Get8();
    if (colorMapType == 1) {
        if (kind != 1 && kind != 9)
            return false;
        // The palette's first index and entry count; then the x and y origin below. Without a
        // palette the nine bytes skip both.
        c.Skip(4);
        kind = c.Get8();  // bits per palette entry
        if (kind != 8 && kind != 15 && kind != 16 && kind != 24 && kind != 32)
            return false;
        c.Skip(4);
    } else {
        if (kind != 2 && kind != 3 && kind != 10 && kind != 11)
            return false;
        c.Skip(9);
    }
    // Width and height must each be at least 1.
    if (c.Get16Le() < 1 || c.Get16Le() < 1)
        return false;
    const uint32_t bits = c.Get8();
    // A paletted file's indices may only be 8 or 16 bits wide.
    if (colorMapType == 1 && bits != 8 && bits != 16)
        return false;
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// The format the decoder takes a file for, tested in the decoder's order.
Format Recognise(const uint8_t* bytes, uint64_t size)
{
    if (StartsWith(bytes, size, "\x89PNG\r\n\x1a\n", 8))
        return Format::Png;
    if (IsBmp(bytes, size))
        return Format::Bmp;
    if (StartsWith(bytes, size, "GIF87a", 6) || StartsWith(bytes, size, "GIF89a", 6))
        return Format::Gif;
    if (StartsWith(bytes, size, "8BPS", 4))
        return Format::Psd;
    if (IsPic(bytes, size))
        return Format::Pic;
    if (IsJpeg(bytes, size))
        return Format::Jpeg;
    if (StartsWith(bytes, size, "P5", 2) || StartsWith(bytes, size, "P6", 2))
        return Format::Pnm;
    if (StartsWith(bytes, size, "#?RADIANCE\n", 11) || StartsWith(bytes, size, "#?RGBE\n", 7))
        return Format::Hdr;
    if (IsTga(bytes, size))
        return Format::Tga;
    return Format::Unknown;
}

DecoderInputAnswer AnswerOf(bool decodable)
{
    return decodable ? DecoderInputAnswer::Decodable : DecoderInputAnswer::Refused;
}

DecoderInputAnswer Check(Format format, const uint8_t* bytes, uint64_t size, ByteBuffer* mended)
{
    switch (format) {
    case Format::Png: return DecoderInput::MendPng(bytes, size, mended);
    case Format::Bmp: return DecoderInput::CheckBmp(bytes, size, mended);
    case Format::Jpeg: return DecoderInput::CheckJpeg(bytes, size);
    case Format::Pnm: return DecoderInput::MendPnm(bytes, size, mended);
    case Format::Hdr: return AnswerOf(RadianceScanlinesComplete(bytes, size));
    case Format::Tga: return AnswerOf(DecoderInput::CheckTga(bytes, size));
    case Format::Psd: return DecoderInput::MendPsd(bytes, size, mended);
    case Format::Pic: return AnswerOf(DecoderInput::CheckPic(bytes, size));
    case Format::Gif: return AnswerOf(DecoderInput::CheckGif(bytes, size));
    case Format::Unknown: return DecoderInputAnswer::Decodable;
    }
    // Reached only for a value outside the enumeration.
    return DecoderInputAnswer::Decodable;
}

} // namespace

DecoderInputAnswer PrepareDecoderInput(const uint8_t* bytes, uint64_t size, ByteBuffer* mended)
{
    mended->Clear();
    const DecoderInputAnswer answer = Check(Recognise(bytes, size), bytes, size, mended);
    // A mend may have filled the buffer before refusing or running out of memory; clearing it
    // keeps a partial copy from being taken for the file.
    if (answer != DecoderInputAnswer::Decodable)
        mended->Clear();
    return answer;
}
