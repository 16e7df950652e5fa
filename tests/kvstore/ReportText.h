#pragma once
// Helpers for comparing the cache's report lines exactly.
#include <string>

namespace kvtest {

// The one part of the report that varies from run to run: the milliseconds of the timing line.
inline std::string MaskMs(const std::string& text)
{
    const std::string head = "\tCheck took ", tail = " ms\n";
    std::string out = text;
    for (size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) {
        const size_t digits = at + head.size();
        size_t end = digits;
        while (end < out.size() && out[end] >= '0' && out[end] <= '9')
            ++end;
        if (end > digits && out.compare(end, tail.size(), tail) == 0)
            out.replace(digits, end - digits, "N");
    }
    return out;
}

} // namespace kvtest
