// BC6H (unsigned half float, DXGI 95) blocks: the encoder behind the texture-compressor kit's
// interface and a decoder of single blocks.
// CompressBlocksBC6H reads 8-byte texels (16-bit half R, G, B, A; alpha ignored) and writes
// (height / 4) rows of (width / 4) 16-byte blocks, back to back, on the calling thread; width and
// height must be multiples of 4 and stride is in bytes. Negative values and NaN encode as 0,
// infinity as the largest finite half. The output depends only on the texels and the settings
// (null settings: those of the basic preset); candidates are judged by ln(1 + value) error.
// The settings steer the search: fastSkipTreshold two-region shapes (ranked by a cheap estimate)
// are fully tried unless a one-region block is already near exact (0: one-region modes only,
// but for fast_mode, which still tries the best shape on blocks one region serves poorly);
// fast_mode keeps the most precise mode whose deltas fit, otherwise several modes are judged;
// slow_mode ranks shapes by a quick trial of each, judges and refines more modes and never stops
// early; refineIterations_1p / _2p are the least-squares endpoint passes of one- and two-region
// modes after the first fit.
// The bytes are the same with and without the vector code paths (SetTexcompVectorPaths).
#pragma once

#include "texcomp/TextureCompressor.h"

#include <cstdint>

void CompressBlocksBC6H(const rgba_surface* src, uint8_t* dst, bc6h_enc_settings* settings);

// Decodes one 16-byte block into 16 texels (row by row) of three half-float bit patterns each.
// Reserved modes decode to zero.
void DecodeBC6HBlock(const uint8_t* block, uint16_t* halfRGB);
