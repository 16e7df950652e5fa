#pragma once
// The persisted header of a decoded-image descriptor on a persist stream: int32 width, height,
// depth, mipCount and flags (little-endian, as in memory), then the format in its persisted
// form. Every value goes through the stream's cursor/limit rule; the first failure is returned.
// Reading changes the descriptor only when the whole header was read.
#include "blocks/PersistStream.h"
#include "image/ImageSurfaces.h"

ErrorKind WriteImageSurfacesHeader(TImageSurfaces* descriptor, VEK::IPersistStream* stream);
ErrorKind ReadImageSurfacesHeader(TImageSurfaces* descriptor, VEK::IPersistStream* stream);
