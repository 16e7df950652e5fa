/*
 * Resets the surfaces and frees owned, nulling it so the destructor cannot free it twice.
 */
#include "image/ImageSurfaces.h"

void TImageSurfaces::ClearSurfaces()
{
    for (Surface& surface : surfaces)
        surface = Surface{};
    delete[] owned;
    owned = nullptr;
}
