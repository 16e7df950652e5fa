#pragma once
// Alpha colour expansion: every transparent pixel of an image takes the colour of the nearest
// opaque region, so that filtering, mip building and block compression do not pull stray
// colours into the visible edge of a cut-out. A pyramid of half-size images (8-bit RGBA, sRGB
// when the image is sRGB) averages the colours of the opaque pixels each coarse pixel covers;
// each level is expanded from the next coarser one, and finally each transparent pixel's first
// min(3, channel count) bytes are replaced by the coarse pixel above it. Opaque pixels keep their
// bytes and alpha is never changed.
//
// A pixel is opaque while building a level when alpha byte / 255 > threshold, and while filling
// when its alpha byte > threshold * 255 (single-precision floats). The alpha byte of a pixel is
// its byte channelCount - 1.
//
// alphaRef (may be null: the image is its own reference) decides which pixels are opaque. It
// must have the image's size, or be larger by a power of two in both sides (it is then halved,
// keeping each group's largest alpha, until its width matches). inPlace returns the image
// itself, changed; otherwise a new image of the image's size and format, the image untouched.
// Images must be uncompressed with whole bytes per pixel; level 0 is used, addressed with its
// own row pitch.
//
// Returns null after ReportError for an image that is not supported (format, sizes, missing
// level, a row pitch shorter than a row; "Invalid Format") or too large to allocate ("Out Of
// Memory").
#include "core/RefCounted.h"
#include "image/Image.h"

RefPtr<VEK::TImage> ExpandAlphaColors(RefPtr<VEK::TImage> image, RefPtr<VEK::TImage> alphaRef, float threshold,
                                      bool inPlace);
