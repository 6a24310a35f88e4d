/*
 * Fills the Format codes from a media player's state, taken from an MprisWatcher: the one set in
 * Watcher, otherwise the shared one. The codes cover a Winamp-style window title, length and
 * position, playlist place, the playing file and its tags. Tags come from an ID3v2 reader; when it
 * finds no title, the last 128 bytes of the file are read as an ID3v1 block. lastFile_, tags_ and
 * v1_ carry over between calls, so a file's tags are read only when the playing file changes.
 */
#include "collectors/WinampCollector.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "collectors/MediaPlayerTitle.h"
#include "support/NumberFormat.h"
#include "support/Text.h"

namespace vantorel {

namespace {

constexpr const char* kNoSong = "No song playing";

const char* const kGenres[] = {
    "Blues",
    "Classic Rock",
    "Country",
    "Dance",
    "Disco",
    "Funk",
    "Grunge",
    "Hip-Hop",
    "Jazz",
    "Metal",
    "New Age",
    "Oldies",
    "Other",
    "Pop",
    "R&B",
    "Rap",
    "Reggae",
    "Rock",
    "Techno",
    "Industrial",
    "Alternative",
    "Ska",
    "Death Metal",
    "Pranks",
    "Soundtrack",
    "Euro-Techno",
    "Ambient",
    "Trip-Hop",
    "Vocal",
    "Jazz+Funk",
    "Fusion",
    "Trance",
    "Classical",
    "Instrumental",
    "Acid",
    "House",
    "Game",
    "Sound Clip",
    "Gospel",
    "Noise",
    "AlternRock",
    "Bass",
    "Soul",
    "Punk",
    "Space",
    "Meditative",
    "Instrumental Pop",
    "Instrumental Rock",
    "Ethnic",
    "Gothic",
    "Darkwave",
    "Techno-Industrial",
    "Electronic",
    "Pop-Folk",
    "Eurodance",
    "Dream",
    "Southern Rock",
    "Comedy",
    "Cult",
    "Gangsta",
    "Top 40",
    "Christian Rap",
    "Pop/Funk",
    "Jungle",
    "Native American",
    "Cabaret",
    "New Wave",
    "Psychadelic",
    "Rave",
    "Showtunes",
    "Trailer",
    "Lo-Fi",
    "Tribal",
    "Acid Punk",
    "Acid Jazz",
    "Polka",
    "Retro",
    "Musical",
    "Rock & Roll",
    "Hard Rock",
    "Folk",
    "Folk-Rock",
    "National Folk",
    "Swing",
    "Fast Fusion",
    "Bebob",
    "Latin",
    "Revival",
    "Celtic",
    "Bluegrass",
    "Avantgarde",
    "Gothic Rock",
    "Progressive Rock",
    "Psychedelic Rock",
    "Symphonic Rock",
    "Slow Rock",
    "Big Band",
    "Chorus",
    "Easy Listening",
    "Acoustic",
    "Humour",
    "Speech",
    "Chanson",
    "Opera",
    "Chamber Music",
    "Sonata",
    "Symphony",
    "Booty Bass",
    "Primus",
    "Porn Groove",
    "Satire",
    "Slow Jam",
    "Club",
    "Tango",
    "Samba",
    "Folklore",
    "Ballad",
    "Power Ballad",
    "Rhythmic Soul",
    "Freestyle",
    "Duet",
    "Punk Rock",
    "Drum Solo",
    "A capella",
    "Euro-House",
    "Dance Hall",
    "Goa",
    "Drum & Bass",
    "Club-House",
    "Hardcore",
    "Terror",
    "Indie",
    "BritPop",
    "Negerpunk",
    "Polsk Punk",
    "Beat",
    "Christian Gangsta Rap",
    "Heavy Metal",
    "Black Metal",
    "Crossover",
    "Contemporary Christian",
    "Christian Rock",
    "Merengue",
    "Salsa",
    "Thrash Metal",
    "Anime",
    "JPop",
    "Synthpop",
};
static_assert(sizeof kGenres / sizeof kGenres[0] == 148);

// Only 0..9 get a leading zero: 5 gives "05", 75 stays "75", and a negative number is left as is.
std::string Two(long long n) {
    std::string t = std::to_string(n);
    return n >= 0 && n < 10 ? "0" + t : t;
}

// P ÷ L × 100 through a 32-bit float; "0" when negative or when the division fails.
std::string Percent(long long part, long long whole) {
    // Example: part 45 of whole 180 gives 25. An unknown length of -1 makes the quotient negative
    // and gives "0", and the x != x test catches NaN.
    if (whole == 0) return "0";
    const float x = float(double(part) / double(whole) * 100);
    if (!(x >= 0) || x != x) return "0";
    return FloatToStr(x);
}

// One ID3v1 field: up to its first zero byte, trimmed, as UTF-8.
std::string Field(const std::array<uint8_t, 128>& b, size_t from, size_t len) {
    // The slice is taken whole, then cut at the first zero byte: a 30-byte title "Song" followed
    // by zeros yields "Song".
    std::string s(reinterpret_cast<const char*>(b.data()) + from, len);
    if (size_t z = s.find('\0'); z != std::string::npos) s.resize(z);
    return TID3v2::TagText(s);
}

struct Replacer {
    std::string& s;
    void operator()(const char* code, const std::string& to) { s = ReplaceAllText(s, code, to); }
};

} // namespace

const char* TWinampCollector::GenreName(int index) {
    return index >= 0 && index < 148 ? kGenres[index] : "";
}

TWinampCollector::TWinampCollector() : tags_(std::make_unique<TID3v2>()) {
    // v1_ starts with "NIL", not "TAG", so until a file is read ApplyId3v1 blanks every tag code.
    std::memcpy(v1_.data(), "NIL", 3);
}

void TWinampCollector::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", ClassName());
    ini.WriteString(section, "Config", Format);
    // An empty Player is not written; LoadFromIni then keeps whatever Player already holds.
    if (!Player.empty()) ini.WriteString(section, "Player", Player);
}

void TWinampCollector::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    Format = ini.ReadString(section, "Config", "%t");
    Player = ini.ReadString(section, "Player", Player);
}

std::unique_ptr<TSourceBase> TWinampCollector::Clone() const {
    auto copy = std::make_unique<TWinampCollector>();
    copy->Format = Format;
    copy->Player = Player;
    // The copy uses the same watcher but none of the tag cache, so its first render reads the file
    // again.
    copy->Watcher = Watcher;
    return copy;
}

std::string TWinampCollector::GetXmlDescription() {
    return TSourceBase::GetXmlDescription() + "<MEDIA><WINAMP>" + Format + "</WINAMP></MEDIA>";
}

std::string TWinampCollector::GetValue() {
    MprisWatcher& watcher = Watcher ? *Watcher : MprisWatcher::Shared();
    return Render(watcher.Current(Player));
}

std::string TWinampCollector::WindowTitle(const MediaPlayerState& p) {
    // Example: playing track index 2 titled "Song" gives "3. Song - Winamp", and paused gives "3.
    // Song - Winamp [Paused]". With no title, the player's Identity stands in.
    if (p.PlaybackStatus == MediaPlayerState::Status::Stopped) return "Winamp [Stopped]";
    std::string t = PlayingTitle(p);
    if (t.empty()) t = p.Identity;
    if (p.TrackIndex >= 0) t = std::to_string(p.TrackIndex + 1) + ". " + t;
    return t + (p.PlaybackStatus == MediaPlayerState::Status::Paused ? " - Winamp [Paused]"
                                                                     : " - Winamp");
}

std::string TWinampCollector::ApplyId3v1(std::string s, const std::array<uint8_t, 128>& b) {
    Replacer put{s};
    // Without "TAG" at the start the block holds no tag, so every ID3v1 code is blanked.
    if (std::memcmp(b.data(), "TAG", 3) != 0) {
        for (const char* code : {"%ar", "%t", "%c", "%al", "%y", "%g", "%nt"}) put(code, "");
        return s;
    }
    // Fixed ID3v1 layout: title at 3, artist at 33 and album at 63 (30 bytes each), year at 93 (4
    // bytes), comment at 97, genre byte at 127.
    put("%ar", Field(b, 33, 30));
    put("%t", Field(b, 3, 30));
    put("%al", Field(b, 63, 30));
    put("%y", Field(b, 93, 4));
    if (b[125] != 0) {
        // ID3v1.0: the comment runs over the two bytes v1.1 keeps for the track.
        std::string c(reinterpret_cast<const char*>(b.data()) + 97, 28);
        if (size_t z = c.find('\0'); z != std::string::npos) c.resize(z);
        c += char(b[125]);
        c += char(b[126]);
        put("%nt", "");
        put("%c", TID3v2::TagText(c));
    } else {
        // In version 1.1 a zero at byte 125 marks byte 126 as the track number, so a 7 there gives
        // "7".
        put("%nt", std::to_string(b[126]));
        put("%c", Field(b, 97, 28));
    }
    put("%g", GenreName(b[127]));
    return s;
}

std::string TWinampCollector::Render(const std::optional<MediaPlayerState>& player) {
    // %tab is replaced first; replacing %t before it would leave "ab" behind.
    std::string s = ReplaceAllText(Format, "%tab", "\t");
    Replacer put{s};

    std::string t;
    if (player) {
        t = WindowTitle(*player);
        // Each cut also drops the space before the suffix: "3. Song - Winamp" loses 9 characters
        // and becomes "3. Song".
        if (EndsText("(paused)", t)) t.resize(t.size() - 9);
        if (EndsText("(playing)", t)) t.resize(t.size() - 10);
        if (EndsText("- Winamp", t)) t.resize(t.size() - 9);
        if (EndsText("(stopped)", t)) t = kNoSong;
        if (EndsText("Winamp3", t)) t = kNoSong;
        if (EndsText("Winamp [Stopped]", t)) t = kNoSong;
        // " - Winamp [Paused]" is 18 characters, so "3. Song - Winamp [Paused]" becomes "3. Song
        // [Paused]".
        if (EndsText("Winamp [Paused]", t)) t = t.substr(0, t.size() - 18) + " [Paused]";
    }
    if (!player || t.empty()) t = kNoSong;
    put("%wt", t);

    // With no player every code gets a neutral value, and %ch, %cmp and %cpr are blanked before
    // %c, which is a prefix of each.
    if (!player) {
        put("%sec", "00");
        put("%min", "0");
        put("%ps", "00");
        put("%pm", "0");
        for (const char* code : {"%prc", "%prp", "%sr", "%r", "%pl", "%pp"}) put(code, "0");
        for (const char* code : {"%ch", "%wp", "%f", "%ar", "%t", "%cmp", "%cpr", "%c", "%al", "%y",
                                 "%g", "%nt", "%u", "%oa", "%e"})
            put(code, "");
        return s;
    }
    const MediaPlayerState& p = *player;
    // A negative LengthUs means unknown. Otherwise it becomes whole seconds: 225000000 µs gives
    // %min 3 and %sec "45".
    const long long length = p.LengthUs < 0 ? -1 : p.LengthUs / 1000000;
    if (length < 0) {
        put("%sec", "00");
        put("%min", "0");
    } else {
        put("%sec", Two(length % 60));
        put("%min", std::to_string(length / 60));
    }
    const long long position = p.PositionUs / 1000 / 1000;
    put("%ps", Two(position % 60));
    put("%pm", std::to_string(position / 60));
    put("%prc", Percent(position, length));

    // The bus tells no sample rate, bitrate or channel count: they read as unknown.
    put("%sr", "0");
    put("%r", "0");
    const long long count = p.TrackCount;
    // The index is 1-based, or 0 when the player reports none; 3 of 12 gives %prp 25.
    const long long index = p.TrackIndex >= 0 ? p.TrackIndex + 1 : 0;
    put("%pl", std::to_string(count));
    put("%pp", std::to_string(index));
    put("%prp", Percent(index, count));
    put("%ch", "");

    put("%wp", PlayingTitle(p));
    const std::string file = FileOfUrl(p.Url);
    put("%f", file);

    // ID3v2 is read again only when the file changes. lastFile_ is set here only if a title was
    // found, so a file without one falls through and is read once for ID3v1 below.
    if (file != lastFile_) tags_->Read(file);
    if (tags_->Present && !tags_->Title.empty()) {
        lastFile_ = file;
        const TID3v2& g = *tags_;
        put("%ar", g.Artist);
        put("%t", g.Title);
        put("%al", g.Album);
        put("%y", g.Year);
        put("%nt", std::to_string(g.Track));
        put("%cpr", g.Tcop);
        put("%cmp", g.Composer);
        put("%c", g.Comment);
        put("%e", g.Encoder);
        put("%u", g.Url);
        put("%g", g.Genre);
        put("%oa", g.Tope);
        return s;
    }
    // These codes have no ID3v1 field and are blanked; %cmp and %cpr go before ApplyId3v1 replaces
    // %c.
    for (const char* code : {"%u", "%oa", "%e", "%cmp", "%cpr"}) put(code, "");
    if (file != lastFile_) {
        lastFile_ = file;
        v1_.fill(0);
        std::memcpy(v1_.data(), "NIL", 3);
        // O_NONBLOCK keeps open from waiting on a FIFO. Anything that is not a regular file over
        // 128 bytes, or that gives a short read, leaves the "NIL" block, so all tag codes come out
        // empty.
        int fd = file.empty() ? -1 : open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st {};
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 128) {
            std::array<uint8_t, 128> block{};
            if (pread(fd, block.data(), 128, st.st_size - 128) == 128) v1_ = block;
        }
        if (fd >= 0) close(fd);
    }
    return ApplyId3v1(std::move(s), v1_);
}

} // namespace vantorel
