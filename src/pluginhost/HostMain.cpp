// vantorel-plugin-host: runs the exports of one plug-in file for the client, so a plug-in that
// crashes, hangs or scribbles over memory ends this process and never the client.
//
// Usage (by the client only): vantorel-plugin-host PARENT_PID, with the request socket on
// fd 3. The process ends when the socket closes or the parent dies.
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "plugins/PluginProtocol.h"
#include "plugins/sdk/vantorel_plugin.h"

using namespace vantorel::pluginwire;

namespace {

// The client hands over the request socket as descriptor 3; main closes every descriptor from 4
// up, so only 0 to 3 stay open.
constexpr int kSocket = 3;

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer builds, whether detected by GCC's macro or Clang's __has_feature, main
// skips the address-space limit.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Key is the client's name for the buffer, and Base is the first pixel at 4 bytes per pixel; Width
// and Height are kept so OpRepaint can check the size it is asked for.
struct Buffer {
    int Key = 0;
    void* Base = nullptr;
    size_t Span = 0; // mapped bytes, guard page included
    int Width = 0, Height = 0;
};

// The one plug-in this process loads; nothing unloads it, so a later OpLoad answers kOk without
// opening its path.
void* module = nullptr;
std::vector<Buffer> buffers;
// Each request is received whole into request and answered from reply; both are reused on every
// pass of main's loop.
char request[kMaxPacket];
char reply[kMaxPacket];

// dlsym needs a NUL-terminated name, hence the copy. Before a load every lookup is null, so each
// export op answers kNoExport.
void* Export(std::string_view name) {
    if (!module) return nullptr;
    std::string n(name);
    return dlsym(module, n.c_str());
}

Buffer* FindBuffer(int key) {
    for (auto& b : buffers)
        if (b.Key == key) return &b;
    return nullptr;
}

// Unmaps the whole span, guard page included, and forgets the entry; an unknown key does nothing.
void DropBuffer(int key) {
    for (size_t i = 0; i < buffers.size(); ++i) {
        if (buffers[i].Key != key) continue;
        munmap(buffers[i].Base, buffers[i].Span);
        buffers.erase(buffers.begin() + long(i));
        return;
    }
}

// The pixels, then one inaccessible page: a plug-in writing past its buffer faults at once
// instead of corrupting what lies behind.
bool MapBuffer(int key, int width, int height, int fd) {
    // The old buffer under this key goes first even if the new one is then rejected, so a failed
    // request leaves no buffer for the key.
    DropBuffer(key);
    if (fd < 0 || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        int64_t(width) * height > kMaxPixels)
        return false;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Example: 100×10 pixels is 4000 bytes; with 4096-byte pages mapped is 4096, and 8192 bytes
    // are reserved, of which the second page stays PROT_NONE.
    const size_t bytes = size_t(width) * size_t(height) * 4;
    const size_t mapped = (bytes + page - 1) / page * page;
    // Reserving pixels plus one page, then overlaying the first part with MAP_FIXED, keeps the
    // guard page directly behind the pixels with nothing else mapped there.
    void* base = mmap(nullptr, mapped + page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return false;
    // MAP_SHARED makes the plug-in's writes go to the object behind the received descriptor rather
    // than to a private copy.
    if (mmap(base, mapped, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED) {
        munmap(base, mapped + page);
        return false;
    }
    buffers.push_back({key, base, mapped + page, width, height});
    return true;
}

// Copies a reader view into an owned string, so c_str is NUL-terminated and lives as long as the
// call needs it.
std::string Z(std::string_view s) {
    return std::string(s);
}

template <class F> F As(void* p) {
    return reinterpret_cast<F>(p);
}

// Casts the export to the type matching the count of text arguments, with the instance id first in
// the new form. The caller limits n to 0..5, so default means 5. The pointers point into p, which
// outlives the call, and the returned text belongs to the plug-in.
const char* CallValue(void* fn, bool newForm, int id, int n, const std::string* p) {
    using T = const char*;
    if (newForm) {
        switch (n) {
        case 0:
            return As<T (*)(int)>(fn)(id);
        case 1:
            return As<T (*)(int, T)>(fn)(id, p[0].c_str());
        case 2:
            return As<T (*)(int, T, T)>(fn)(id, p[0].c_str(), p[1].c_str());
        case 3:
            return As<T (*)(int, T, T, T)>(fn)(id, p[0].c_str(), p[1].c_str(), p[2].c_str());
        case 4:
            return As<T (*)(int, T, T, T, T)>(fn)(id, p[0].c_str(), p[1].c_str(), p[2].c_str(),
                                                  p[3].c_str());
        default:
            return As<T (*)(int, T, T, T, T, T)>(fn)(id, p[0].c_str(), p[1].c_str(), p[2].c_str(),
                                                     p[3].c_str(), p[4].c_str());
        }
    }
    switch (n) {
    case 0:
        return As<T (*)()>(fn)();
    case 1:
        return As<T (*)(T)>(fn)(p[0].c_str());
    case 2:
        return As<T (*)(T, T)>(fn)(p[0].c_str(), p[1].c_str());
    case 3:
        return As<T (*)(T, T, T)>(fn)(p[0].c_str(), p[1].c_str(), p[2].c_str());
    case 4:
        return As<T (*)(T, T, T, T)>(fn)(p[0].c_str(), p[1].c_str(), p[2].c_str(), p[3].c_str());
    default:
        return As<T (*)(T, T, T, T, T)>(fn)(p[0].c_str(), p[1].c_str(), p[2].c_str(), p[3].c_str(),
                                            p[4].c_str());
    }
}

// Answers one request into `out`.
void Handle(Reader& in, Writer& out, int fd) {
    // Every answer starts with a status word; data follows only after kOk, or after kLoadFailed as
    // the dlerror text.
    const uint8_t op = in.U8();
    auto status = [&](Status s) { out.I32(s); };
    switch (op) {
    case OpLoad: {
        std::string path = Z(in.Text());
        if (module) return status(kOk);
        module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            status(kLoadFailed);
            const char* e = dlerror();
            out.Text(e ? e : "cannot load");
            return;
        }
        return status(kOk);
    }
    case OpHasExport:
        return status(Export(in.Text()) ? kOk : kNoExport);
    case OpStartup: {
        // The window travels as a 64-bit integer and is turned back into the SDK's window type.
        auto window = vantorel_window(in.I64());
        int kind = in.I32();
        void* f = Export("dllstartup");
        if (!f) return status(kNoExport);
        int id = As<vantorel_dllstartup_fn>(f)(window, kind);
        status(kOk);
        out.I32(id);
        return;
    }
    case OpShutdown: {
        int id = in.I32();
        void* f = Export("dllshutdown");
        if (!f) return status(kNoExport);
        As<vantorel_dllshutdown_fn>(f)(id);
        return status(kOk);
    }
    case OpDllType: {
        void* f = Export("dlltype");
        if (!f) return status(kNoExport);
        // dlltype's result is not sent back; the answer only says the export exists and returned.
        As<vantorel_dlltype_fn>(f)();
        return status(kOk);
    }
    case OpGetParam: {
        std::string name = Z(in.Text());
        void* f = Export("getparam");
        if (!f) return status(kNoExport);
        const char* r = As<vantorel_getparam_fn>(f)(name.c_str());
        status(kOk);
        out.Text(r ? r : "");
        return;
    }
    case OpLoadSettings: {
        std::string_view which = in.Text();
        int id = in.I32();
        std::string path = Z(in.Text()), section = Z(in.Text());
        // Only these three names may be called with the settings signature, so a request cannot
        // call some other export as if it had that signature.
        if (which != "src_load_settings" && which != "load_settings" &&
            which != "input_load_settings")
            return status(kBadRequest);
        void* f = Export(which);
        if (!f) return status(kNoExport);
        As<vantorel_load_settings_fn>(f)(id, path.c_str(), section.c_str());
        return status(kOk);
    }
    case OpSaveXml: {
        int id = in.I32();
        void* f = Export("save_xml");
        if (!f) return status(kNoExport);
        const char* r = As<vantorel_save_xml_fn>(f)(id);
        status(kOk);
        out.Text(r ? r : "");
        return;
    }
    case OpCallValue: {
        std::string name = Z(in.Text());
        bool newForm = in.I32() != 0;
        int id = in.I32();
        int n = in.I32();
        // The count is checked before any text is read or p indexed, and Bad() rejects a request
        // that ran out of data while reading the fields.
        if (n < 0 || n > 5 || in.Bad()) return status(kBadRequest);
        std::string p[5];
        for (int i = 0; i < n; ++i) p[i] = Z(in.Text());
        void* f = Export(name);
        if (!f) return status(kNoExport);
        const char* r = CallValue(f, newForm, id, n, p);
        status(kOk);
        out.Text(r ? r : "");
        return;
    }
    case OpMapBuffer: {
        int key = in.I32(), w = in.I32(), h = in.I32();
        return status(MapBuffer(key, w, h, fd) ? kOk : kBadRequest);
    }
    case OpDropBuffer:
        DropBuffer(in.I32());
        return status(kOk);
    case OpRepaint: {
        int key = in.I32(), id = in.I32();
        std::string value = Z(in.Text());
        int w = in.I32(), h = in.I32();
        Buffer* b = FindBuffer(key);
        // The size must equal what was mapped, so repaint is never told a box larger than the
        // buffer behind Base.
        if (!b || b->Width != w || b->Height != h) return status(kBadRequest);
        void* f = Export("repaint");
        if (!f) return status(kNoExport);
        As<vantorel_repaint_fn>(f)(static_cast<uint32_t*>(b->Base), id, value.c_str(), w, h);
        return status(kOk);
    }
    case OpActionsProvided: {
        void* f = Export("actionsprovided");
        if (!f) return status(kNoExport);
        const char* r = As<vantorel_actionsprovided_fn>(f)();
        status(kOk);
        out.Text(r ? r : "");
        return;
    }
    case OpAction: {
        int v[10];
        // The ten integers arrive in the order action takes them, followed by the text.
        for (int& x : v) x = in.I32();
        std::string text = Z(in.Text());
        void* f = Export("action");
        if (!f) return status(kNoExport);
        int r = As<vantorel_action_fn>(f)(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                                          v[9], text.c_str());
        status(kOk);
        out.I32(r);
        return;
    }
    default:
        return status(kBadRequest);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Never outlive the client: the kernel kills this process when the client ends, and a
    // client that ended before this line is caught by the parent check.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The pid argument must be the real parent. If the client died before prctl took effect, this
    // process was already reparented and getppid differs, so it exits at once.
    if (argc < 2 || getppid() != pid_t(atol(argv[1]))) _exit(1);
    // Whatever else the client had open (its display connection, files) is not the plug-in's.
    close_range(4, ~0U, 0);
    // With SIGPIPE ignored, writing to a closed pipe or socket fails with EPIPE instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);
    // A leaking plug-in fails its allocations here instead of eating the machine's memory.
    if (!kSanitized) {
        // The default is 512 MiB, which is 512 << 20 = 536870912 bytes. VANTOREL_PLUGIN_MEMORY_MB
        // overrides it, and 0, a negative value or a non-number (atol gives 0) sets no limit.
        long mb = 512;
        if (const char* e = getenv("VANTOREL_PLUGIN_MEMORY_MB")) mb = atol(e);
        if (mb > 0) {
            rlimit lim{rlim_t(mb) << 20, rlim_t(mb) << 20};
            setrlimit(RLIMIT_AS, &lim);
        }
    }
    for (;;) {
        iovec iov{request, sizeof request};
        // There is room for one passed descriptor; MSG_CMSG_CLOEXEC keeps it from being inherited
        // by any program a plug-in starts.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = recvmsg(kSocket, &msg, MSG_CMSG_CLOEXEC);
        // 0 means the client closed the socket, which ends the loop and the process.
        if (n <= 0) break;
        int fd = -1;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
                std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
        // Only OpMapBuffer uses the received descriptor; the others ignore it.
        Reader in(request, size_t(n));
        Writer out(reply, sizeof reply);
        Handle(in, out, fd);
        // A mapping made from the descriptor stays valid after close, so the host keeps no
        // descriptor between requests.
        if (fd >= 0) close(fd);
        // Each request gets exactly one reply, rejected ones included; a failed send ends the
        // loop.
        if (send(kSocket, reply, out.Size(), MSG_NOSIGNAL) < 0) break;
    }
    // Plug-ins' own leaks and destructors are none of the client's business.
    _exit(0);
}
