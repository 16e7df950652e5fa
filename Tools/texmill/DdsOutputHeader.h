#pragma once
// The header the converter writes in front of its block-compressed levels: a 2D texture with
// the DX10 extension whose DXGI format follows the compression method. The flags, caps and mip
// count are always written the same way, for a single level too, whatever the source had.
#include "Tools/texmill/Options.h"
#include "image/DdsHeader.h"

#include <cstdint>

// 71 BC1, 77 BC3, 95 BC6H (unsigned half float), 99 BC7; 0 for a number outside the four.
uint32_t DxgiFormatOfCompression(CompressionMethod compression);

// Bytes of one 4 x 4 block: 8 for BC1, 16 for the others.
uint32_t BlockBytesOfCompression(CompressionMethod compression);

void MakeDdsOutputHeader(int32_t width, int32_t height, int32_t mipCount, CompressionMethod compression,
                         Dds::Header* header, Dds::HeaderDx10* extension);
