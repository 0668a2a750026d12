#pragma once
// A point with float coordinates, as the Windows headers declare it.
struct _POINTFLOAT {
    float x;
    float y;
};
using POINTFLOAT = _POINTFLOAT;
