/*
 * Turns off the image writer's process-wide TGA run-length flag.
 */
#include "image/TgaSetting.h"

#include <stb_image_write.h>

void DisableTgaRunLengthEncoding()
{
    stbi_write_tga_with_rle = 0;
}
