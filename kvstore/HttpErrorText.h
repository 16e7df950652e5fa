#pragma once
// English texts for the transfer errors of the HTTP client, one sentence or two each, written
// for the report lines of the remote store. Codes are libcurl's CURLcode values; a code without
// a text of ours gives null.
#include <cstdint>

const char* HttpErrorText(uint32_t code);
