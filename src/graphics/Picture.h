#pragma once
// The picture loader of image outputs, image meters and alert images: PNG, JPEG, BMP, ICO and
// GIF from files or web addresses. Every failure is a plain false, never a crash or a hang;
// a surface whose load failed is left 0 x 0.
#include <cstdint>
#include <span>
#include <string>

#include "graphics/Bitmap32.h"
#include "graphics/Bitmap32Collection.h"

namespace vantorel {

// "http://" or "https://" addresses (any case) are downloaded, existing files read by their
// extension; anything else is false.
bool LoadPicture(const std::string& path, TBitmap32& surface);
// By the lower-case extension: ".png" (content that is no PNG is read as whatever it is),
// ".jpg" and ".jpeg", ".ico" (the first image), ".bmp" (any format the content shows),
// ".gif" (the first frame); other extensions are false. Backslashes count as "/".
bool LoadPictureFile(const std::string& path, TBitmap32& surface);
// GET through the proxy of the settings when it is on, decoded by the address's extension
// (query and fragment left out) as for files.
bool DownloadPicture(const std::string& url, TBitmap32& surface);

// The picture on a width x height surface cleared to 00FFFFFF: with crop its top-left part
// unscaled, otherwise stretched to the whole surface (linear filter). The result is the load's.
bool LoadPictureSized(const std::string& path, TBitmap32& surface, int width, int height,
                      bool crop);
// As above but scaled to fit inside, keeping its aspect ratio, centred; small pictures grow.
// pictureWidth and pictureHeight get the picture's own size (0 when the load fails).
bool LoadPictureFitted(const std::string& path, TBitmap32& surface, int width, int height,
                       int& pictureWidth, int& pictureHeight);
// What the two above draw once the picture is loaded: the image meter redraws animation
// frames with them. `surface` keeps its size and is not cleared; the picture's own drawing
// settings are left as they were.
void DrawPictureSized(TBitmap32& picture, TBitmap32& surface, bool crop);
void DrawPictureFitted(TBitmap32& picture, TBitmap32& surface);

// A file that reads as a GIF with more than one frame.
bool IsAnimatedGif(const std::string& path);
// Every frame at the GIF's full size, drawn pixels opaque and the rest transparent; false
// with an empty list when the file is missing or damaged.
bool LoadGifFrames(const std::string& path, TBitmap32Collection& frames);

// Bytes decoded as a file with the lower-case `extension` (".png", ...) would be.
bool DecodePicture(std::span<const uint8_t> data, const std::string& extension, TBitmap32& surface);
// Bytes decoded by what their first bytes show them to be.
bool DecodeAnyPicture(std::span<const uint8_t> data, TBitmap32& surface);

} // namespace vantorel
