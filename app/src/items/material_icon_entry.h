#pragma once

struct MaterialIconEntry
{
    const char *name;
    unsigned codePoint;
};

// Generated at build time (sorted by name).
extern const MaterialIconEntry kMaterialIconTable[];
extern const int kMaterialIconCount;
