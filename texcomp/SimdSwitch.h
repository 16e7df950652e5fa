// Which code paths the encoders take. The vector paths (SSE2, part of every x86-64 processor)
// give the same bytes as the scalar ones; tests switch them off to prove it. Process-wide;
// change it only while no encoder runs.
#pragma once

void SetTexcompVectorPaths(bool enabled);
bool TexcompVectorPaths();
