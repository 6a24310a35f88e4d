#pragma once
// The tag reader for song files: the frames of an ID3v2.3 tag at the start of a file. Other
// ID3v2 versions are seen (present, version, size) but their frames are not read, so the
// caller falls back to the ID3v1 tag at the end.
#include <cstdint>
#include <string>

namespace vantorel {

class TID3v2 {
public:
    TID3v2() { Reset(); }

    void Reset();
    // Reads the tag of `fileName`; false when the file cannot be opened or is shorter than a
    // tag header.
    bool Read(const std::string& fileName);

    bool Present = false;
    uint8_t Version = 0;
    uint32_t Size = 0; // with the 10-byte header; 0 when larger than the file
    std::string Title, Artist, Album;
    uint8_t Track = 0;
    std::string Year, Genre, Comment, Composer, Encoder, Tcop, Tope, Url;

    // Texts of a tag are 8-bit characters: Latin-1 unless they already are UTF-8.
    static std::string TagText(std::string_view raw);
    // Characters of code 32 or less off both ends.
    static std::string TrimControls(std::string_view s);
};

} // namespace vantorel
