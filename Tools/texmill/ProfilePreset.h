#pragma once
// The choice of the block encoder's effort preset: the profile option, the compression method
// and, for BC7, whether the image's alpha is encoded pick one fixed preset of texcomp/Profiles.h.
// Each choice zeroes the settings record before the preset fills it, so fields a preset leaves
// alone (the opaque BC7 presets skip mode 7's refinement count) never carry stale values.
// BC1 and BC3 take no settings: every profile is accepted for them.
#include "Tools/texmill/Options.h"
#include "image/PixelFormat.h"
#include "texcomp/TextureCompressor.h"

// BC7 encodes alpha (four channels) when the alpha mode keeps an alpha channel worth encoding
// (any mode but 0) and the working format carries 8-bit alpha: fmt_unorm8_c4 (which a decoded
// block-compressed source also is) or fmt_unorm8_bgra.
bool Bc7EncodesAlpha(AlphaMode alpha, PixelFormat workingFormat);

// False when the profile has no BC7 preset ("veryslow", or a number outside the list);
// settings is then zeroed only.
bool ChooseBc7Preset(EncoderProfile profile, bool withAlpha, bc7_enc_settings* settings);

// False when the profile has no BC6H preset ("veryfast", or a number outside the list);
// "ultrafast" takes the veryfast preset.
bool ChooseBc6hPreset(EncoderProfile profile, bc6h_enc_settings* settings);

// Whether the compression method accepts the profile (BC1 and BC3 accept every one).
bool IsProfileAccepted(CompressionMethod compression, EncoderProfile profile);
