#pragma once
// The image writer writes TGA files without run-length encoding. The start-up list calls this
// once, before anything is written.
void DisableTgaRunLengthEncoding();
