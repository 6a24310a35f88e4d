/*
 * Reads the ID3v2 header at the start of a song file and, for version 3 tags only, the text of
 * twelve known frames. Read opens the file twice through the non-blocking File guard: once for the
 * 10-byte header and the file size, then again to walk the frames from offset 10 while the
 * position stays inside both the tag and the file. Each frame's first bytes land in a slot indexed
 * like kFrames. TagText then turns each slot into a field, with extra handling for track, genre,
 * comment and URL.
 */
#include "collectors/ID3v2.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/Text.h"

namespace vantorel {

namespace {

// Longer frames are cut to this many bytes. Shorter ones leave zeros at the end of the buffer,
// which TrimControls strips, since zero is below 32.
constexpr size_t kFrameData = 250;
// Read uses these by position: index 0 is the title, 3 the track, 6 the comment and 11 the URL.
constexpr const char* kFrames[] = {"TIT2", "TPE1", "TALB", "TRCK", "TYER", "TCON",
                                   "COMM", "TCOM", "TENC", "TCOP", "TOPE", "WXXX"};
constexpr size_t kFrameCount = sizeof kFrames / sizeof kFrames[0];

// Opened without blocking and only when it is a regular file: a song "file" that is a FIFO
// or a device would otherwise hold the refresh forever.
struct File {
    FILE* f = nullptr;
    explicit File(const std::string& name) {
        int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) return;
        struct stat st {};
        // The descriptor is closed here only when fdopen did not take it. Once it is wrapped,
        // fclose in the destructor closes it.
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !(f = fdopen(fd, "rb"))) close(fd);
    }
    ~File() {
        if (f) std::fclose(f);
    }
};

// After everything up to and including the first zero character; empty without one.
std::string AfterFirstZero(const std::string& s) {
    // For example, "desc\0text" gives "text".
    size_t z = s.find('\0');
    return z == std::string::npos ? std::string() : s.substr(z + 1);
}

} // namespace

std::string TID3v2::TrimControls(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && uint8_t(s[b]) <= 32) ++b;
    while (e > b && uint8_t(s[e - 1]) <= 32) --e;
    return std::string(s.substr(b, e - b));
}

std::string TID3v2::TagText(std::string_view raw) {
    // A text with zeros inside (another encoding) ends, as shown, at the first one.
    std::string s = TrimControls(raw);
    // Trailing zero padding is already trimmed, so only a zero inside the text gets here. For
    // example, "Ab\0cd" becomes "Ab".
    if (size_t z = s.find('\0'); z != std::string::npos)
        s = TrimControls(std::string_view(s).substr(0, z));
    // Bytes that are not valid UTF-8 are read as Windows-1252 and converted.
    return IsValidUtf8(s) ? s : Windows1252ToUtf8(s);
}

void TID3v2::Reset() {
    Present = false;
    Version = 0;
    Size = 0;
    Title.clear();
    Artist.clear();
    Album.clear();
    Track = 0;
    Year.clear();
    Genre.clear();
    Comment.clear();
    Composer.clear();
    Encoder.clear();
    Tcop.clear();
    Tope.clear();
    Url.clear();
}

bool TID3v2::Read(const std::string& fileName) {
    Reset();
    uint8_t header[10];
    uint64_t fileSize = 0;
    {
        File file(fileName);
        if (!file.f) return false;
        struct stat st {};
        if (fstat(fileno(file.f), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        fileSize = uint64_t(st.st_size);
        if (std::fread(header, 1, 10, file.f) != 10) return false;
    }
    // A file without the "ID3" marker still counts as read: Present stays false and every field
    // stays as Reset left it.
    if (std::memcmp(header, "ID3", 3) != 0) return true;
    Present = true;
    Version = header[3];
    // Each of bytes 6 to 9 adds seven bits. For example, bytes 0,0,2,1 give 2*128 + 1 + 10 = 267,
    // counting the header.
    const uint64_t size = uint64_t(header[6]) * (1u << 21) + uint64_t(header[7]) * (1u << 14) +
                          uint64_t(header[8]) * (1u << 7) + header[9] + 10;
    Size = size > fileSize ? 0 : uint32_t(size);
    // Other versions, and tags claiming more than the file holds, keep only the header facts.
    if (Version != 3 || Size == 0) return true;

    std::array<std::string, kFrameCount> frames;
    {
        File file(fileName);
        if (!file.f || std::fseek(file.f, 10, SEEK_SET) != 0) return true;
        uint64_t pos = 10;
        while (pos < Size && pos < fileSize) {
            uint8_t fh[10];
            if (std::fread(fh, 1, 10, file.f) != 10) break;
            // A frame id starts with an upper-case letter, so the zero padding after the last
            // frame ends the walk.
            if (fh[0] < 'A' || fh[0] > 'Z') break;
            const uint32_t dataSize =
                uint32_t(fh[4]) << 24 | uint32_t(fh[5]) << 16 | uint32_t(fh[6]) << 8 | fh[7];
            std::string data(kFrameData, '\0');
            const size_t want = dataSize < kFrameData ? dataSize : kFrameData;
            if (std::fread(data.data(), 1, want, file.f) != want) break;
            // When a frame id appears twice, the later frame replaces the earlier.
            for (size_t i = 0; i < kFrameCount; ++i)
                if (std::memcmp(fh, kFrames[i], 4) == 0) frames[i] = data;
            // The size is unsigned and only moves forward, so an absurd one ends the loop.
            pos += 10 + uint64_t(dataSize);
            if (pos >= Size || pos >= fileSize) break;
            if (std::fseek(file.f, long(pos), SEEK_SET) != 0) break;
        }
    }
    Title = TagText(frames[0]);
    Artist = TagText(frames[1]);
    Album = TagText(frames[2]);
    {
        std::string t = TagText(frames[3]);
        // A "3/12" track becomes "3".
        if (size_t slash = t.find('/'); slash != std::string::npos) t.resize(slash);
        char* end = nullptr;
        errno = 0;
        long long n = t.empty() ? 0 : std::strtoll(t.c_str(), &end, 10);
        // Only text that parses whole and fits 32 bits counts, and then only its low byte is kept.
        // For example, "300" gives 44, and "3a" gives 0.
        Track =
            (!t.empty() && end && *end == '\0' && errno == 0 && n >= INT32_MIN && n <= INT32_MAX)
                ? uint8_t(n & 0xFF)
                : 0;
    }
    Year = TagText(frames[4]);
    Genre = TagText(frames[5]);
    // "(17)Rock" gives "Rock", and "(17)" alone gives an empty genre.
    if (size_t paren = Genre.rfind(')'); paren != std::string::npos)
        Genre = TrimControls(Genre.substr(paren + 1));
    // COMM data starts with an encoding byte and a three-letter language, then a description
    // ending in a zero. The text shown is what follows that zero.
    Comment = frames[6].size() > 4 ? TagText(AfterFirstZero(frames[6].substr(4))) : std::string();
    Composer = TagText(frames[7]);
    Encoder = TagText(frames[8]);
    Tcop = TagText(frames[9]);
    Tope = TagText(frames[10]);
    // WXXX data starts with one encoding byte, then a description ending in a zero, then the URL.
    Url = frames[11].size() > 1 ? TagText(AfterFirstZero(frames[11].substr(1))) : std::string();
    return true;
}

} // namespace vantorel
