// Arbitrary bytes as a song file: the ID3v2 reader over the whole file, and the ID3v1 codes
// over its last 128 bytes. Nothing may read out of bounds, hang or throw.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "collectors/ID3v2.h"
#include "collectors/WinampCollector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantorel;
    int fd = memfd_create("id3", MFD_CLOEXEC);
    if (fd < 0) return 0;
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    TID3v2 tag;
    tag.Read(path);
    if (tag.Size != 0 && tag.Size > size) std::abort();
    if (tag.Title.size() > 1000 || tag.Comment.size() > 1000 || tag.Url.size() > 1000) std::abort();

    std::array<uint8_t, 128> block{};
    std::memcpy(block.data(), data + (size > 128 ? size - 128 : 0), size < 128 ? size : 128);
    std::string out = TWinampCollector::ApplyId3v1("%ar|%t|%al|%y|%nt|%c|%g", block);
    if (out.size() > 1000) std::abort();

    // Through the source, as a file a player names.
    TWinampCollector source;
    source.Format = "%t|%ar|%c|%g|%nt|%u";
    MediaPlayerState player;
    player.PlaybackStatus = MediaPlayerState::Status::Playing;
    player.Url = "file://" + path;
    source.Render(player);
    close(fd);
    return 0;
}
