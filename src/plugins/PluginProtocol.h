#pragma once
// The messages between the client and a plug-in helper process. One request and one reply are
// one packet each on a SOCK_SEQPACKET socket pair; fields are 32-bit little-endian integers,
// 64-bit integers and texts (32-bit length, then the bytes). The pixel buffer travels once per
// size as a memfd beside a MapBuffer request.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vantorel::pluginwire {

enum Op : uint8_t {
    OpLoad = 1,        // text path -> status (kLoadFailed with dlerror text)
    OpHasExport,       // text name -> status
    OpStartup,         // i64 window, i32 kind -> status, i32 id
    OpShutdown,        // i32 id
    OpDllType,         // -> status
    OpGetParam,        // text function -> status, text
    OpLoadSettings,    // text export, i32 id, text path, text section -> status
    OpSaveXml,         // i32 id -> status, text
    OpCallValue,       // text function, i32 newForm, i32 id, i32 n, n texts -> status, text
    OpMapBuffer,       // i32 key, i32 width, i32 height (+ fd) -> status
    OpRepaint,         // i32 key, i32 id, text value, i32 width, i32 height -> status
    OpActionsProvided, // -> status, text
    OpAction,          // i32 id, event, collector, output, x, y, l, t, r, b, text -> status, i32
    OpDropBuffer,      // i32 key -> status
};

enum Status : int32_t {
    kOk = 0,
    kNoExport = 1,
    kNotLoaded = 2,
    kLoadFailed = 3,
    kBadRequest = 4,
};

// The largest packet either side sends; texts are cut to kMaxText.
constexpr size_t kMaxPacket = 128 * 1024;
constexpr size_t kMaxText = 60000;
// A plug-in output larger than this is not drawn (64 MiB of pixels).
constexpr int kMaxSide = 32768;
constexpr int64_t kMaxPixels = 16 << 20;

class Writer {
public:
    Writer(char* buffer, size_t capacity) : buf_(buffer), cap_(capacity) {}
    void U8(uint8_t v) { Put(&v, 1); }
    void I32(int32_t v) { Put(&v, 4); }
    void I64(int64_t v) { Put(&v, 8); }
    void Text(std::string_view s) {
        if (s.size() > kMaxText) s = s.substr(0, kMaxText);
        I32(int32_t(s.size()));
        Put(s.data(), s.size());
    }
    size_t Size() const { return len_; }
    bool Overflow() const { return overflow_; }

private:
    void Put(const void* p, size_t n) {
        if (len_ + n > cap_) {
            overflow_ = true;
            return;
        }
        std::memcpy(buf_ + len_, p, n);
        len_ += n;
    }
    char* buf_;
    size_t cap_;
    size_t len_ = 0;
    bool overflow_ = false;
};

// Reads fields; a short packet makes every later read give 0 or "" and Bad() true.
class Reader {
public:
    Reader(const char* data, size_t size) : p_(data), n_(size) {}
    uint8_t U8() {
        uint8_t v = 0;
        Get(&v, 1);
        return v;
    }
    int32_t I32() {
        int32_t v = 0;
        Get(&v, 4);
        return v;
    }
    int64_t I64() {
        int64_t v = 0;
        Get(&v, 8);
        return v;
    }
    // The text's bytes inside the packet (not NUL-terminated).
    std::string_view Text() {
        int32_t len = I32();
        if (len < 0 || size_t(len) > n_ - pos_) {
            bad_ = true;
            return {};
        }
        std::string_view s(p_ + pos_, size_t(len));
        pos_ += size_t(len);
        return s;
    }
    bool Bad() const { return bad_; }

private:
    void Get(void* v, size_t k) {
        if (bad_ || k > n_ - pos_) {
            bad_ = true;
            return;
        }
        std::memcpy(v, p_ + pos_, k);
        pos_ += k;
    }
    const char* p_;
    size_t n_;
    size_t pos_ = 0;
    bool bad_ = false;
};

} // namespace vantorel::pluginwire
