#pragma once
#include <string>

namespace vantorel {

class TBitmap32;

// Writes the surface as an 8-bit RGBA PNG with straight (not premultiplied) alpha.
bool SavePng(const TBitmap32& bitmap, const std::string& path);

} // namespace vantorel
