/*
 * Forwards to ChannelValueSteps::Convert, the same inline steps the compiled conversion loops run.
 */
#include "convert/ChannelValue.h"

#include "convert/ChannelValueSteps.h"

uint32_t ConvertChannelValue(uint32_t value, int32_t dstType, int32_t dstBits, int32_t srcType,
                             int32_t srcBits)
{
    return ChannelValueSteps::Convert(value, dstType, dstBits, srcType, srcBits);
}
