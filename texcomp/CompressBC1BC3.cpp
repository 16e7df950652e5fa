/*
 * Encodes a surface block by block, taking 4x4 texel blocks row by row and writing each one's
 * bytes in turn: BC1 gives 8 colour bytes per block, BC3 gives 8 alpha bytes then 8 colour bytes.
 */
#include "texcomp/AlphaBlock.h"
#include "texcomp/ColourBlock.h"
#include "texcomp/SurfaceBlocks.h"
#include "texcomp/TextureCompressor.h"

void CompressBlocksBC1(const rgba_surface* src, uint8_t* dst) {
    uint8_t rgba[64];
    for (int32_t by = 0; by < src->height / 4; ++by) {
        for (int32_t bx = 0; bx < src->width / 4; ++bx) {
            LoadBlock(src, bx, by, rgba);
            EncodeColourBlock(rgba, true, dst);
            dst += 8;
        }
    }
}

void CompressBlocksBC3(const rgba_surface* src, uint8_t* dst) {
    uint8_t rgba[64];
    for (int32_t by = 0; by < src->height / 4; ++by) {
        for (int32_t bx = 0; bx < src->width / 4; ++bx) {
            LoadBlock(src, bx, by, rgba);
            EncodeAlphaBlock(rgba, dst);
            // BC3 colour always decodes with four colours, so the three-colour mode is turned off
            // here.
            EncodeColourBlock(rgba, false, dst + 8);
            dst += 16;
        }
    }
}
