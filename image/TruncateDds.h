#pragma once
// Copies a DDS file without its largest mip levels: every top level wider than size is dropped,
// the header is changed to describe the remaining chain and the remaining bytes are copied
// unchanged. The source is read through the mount table (a page-compressed source reads as its
// content), the copy is written through a write stream. A file whose copy could not describe
// its own bytes is refused before anything is written: sizes that are not the width of one of
// its levels, chains with too few levels or too few bytes, unknown pixel formats, cube maps,
// arrays and volume textures. A size not below the width copies the file unchanged.
#include <cstdint>

// Null on success, else a short error text (a literal or an ErrorKind text). The refusals of
// this function also print their longer message on standard output, without a line end.
const char* TruncateDds(const char* source, const char* destination, int32_t size);
