#pragma once
// Compiled loops for conversion rules whose encoder is the default one and whose channels are
// whole bytes on both sides (8-, 16- or 32-bit channels at byte offsets): the layouts of the
// converter's road, 8-bit channels in any order and count, 16- and 32-bit floats. They write
// exactly the bytes the rules' encoders would, in the same order (pixel by pixel, rule by rule,
// rows as RunConversionRules walks them): an 8-bit source channel goes through a table of its
// 256 values made by ConvertChannelValue, a constant source (a rule whose source does not move)
// is converted once, and wider channels go through ConvertChannelValue's own steps, specialised
// for the float layouts. Anything else (packed channels, other encoders, a constant that a rule
// writes over) is left to the rules' encoders.
#include "convert/ConversionRule.h"

#include <cstdint>

// False, having done nothing, when the rules are not of that kind. width, height and count
// must be positive and count at most 4.
bool RunCompiledConversionRules(int32_t width, int32_t height, const TPitchedConversionRule* rules, int32_t count);
