/*
 * Turns each plug-in export call into one request packet for the helper behind host_, and each
 * reply into a value or nullopt. Load gets a pooled helper for the file and starts an instance;
 * Unload drops the pixel buffer, shuts the instance down and lets the helper go. Repaint keeps a
 * memfd pixel buffer, hands it to the helper once per size with MapBuffer, then repaints into it.
 * While no helper is held, every call fails at once with its failure result.
 */
#include "plugins/PluginLink.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>

#include "model/DisplayScaledIni.h"
#include "plugins/PluginProtocol.h"
#include "support/IniFile.h"
#include "support/InstallFolder.h"

namespace vantorel {

using namespace pluginwire;

namespace {

// Keys tell buffers apart in a helper that may serve several links for one file; a link takes one
// on its first repaint.
std::atomic<int> nextBufferKey{1};

// Requests are small except for texts, which the writer cuts to kMaxText each.
struct Request {
    char Data[kMaxPacket];
    Writer W{Data, sizeof Data};
};

// Plug-in calls happen on the main thread one at a time, so one request buffer serves all.
Request& Scratch() {
    // Allocated once and never freed; each Scratch call resets the writer, so the previous
    // request's bytes are overwritten.
    static auto* request = new Request;
    request->W = Writer(request->Data, sizeof request->Data);
    return *request;
}

} // namespace

std::string ConfigFilePath(const TCustomIniFile& ini) {
    const TCustomIniFile* p = &ini;
    // A display-scaled wrapper is looked through to the INI it wraps; anything but a named
    // TMemIniFile gives "".
    if (auto* scaled = dynamic_cast<const TDisplayScaledIni*>(p)) p = &scaled->Base();
    auto* mem = dynamic_cast<const TMemIniFile*>(p);
    if (!mem || mem->FileName().empty()) return {};
    char buf[PATH_MAX];
    // The resolved absolute path when realpath works, else the name as stored.
    if (realpath(mem->FileName().c_str(), buf)) return buf;
    return mem->FileName();
}

std::string PluginLink::PluginPath(const std::string& dllName) {
    std::string name = dllName;
    // Backslashes become slashes: "sub\meter.so" gives InstallFolder() + "plugins/sub/meter.so".
    for (char& c : name)
        if (c == '\\') c = '/';
    return InstallFolder() + "plugins/" + name;
}

PluginLink::~PluginLink() {
    // The helper is told to drop the buffer before the mapping and the memfd are released; host_
    // goes later, with the members.
    DropBuffer();
    if (bufferMap_) munmap(bufferMap_, bufferBytes_);
    if (bufferFd_ >= 0) close(bufferFd_);
}

std::string PluginLink::Problem() const {
    // While a host is held its problem wins, so a helper death after loading shows here.
    if (host_) return host_->Problem();
    return loadProblem_;
}

bool PluginLink::Send(const char* req, size_t size, const char*& reply, size_t& replySize, int fd) {
    if (!host_ || !host_->Call(req, size, reply, replySize, fd)) return false;
    return true;
}

void PluginLink::Load(const std::string& dllName, void* window, PluginKind kind, int& instanceId,
                      bool* newCallingForm) {
    // On failure host_ is left as it was and the reason goes to loadProblem_; the callers shown
    // unload first, so host_ is then empty.
    loadProblem_.clear();
    const std::string path = PluginPath(dllName);
    auto host = PluginHost::ForFile(path);
    if (!host->Loaded()) {
        loadProblem_ = host->Problem();
        return;
    }
    host_ = std::move(host);
    const char* reply;
    size_t size;
    char req[64];
    // True only when the dlltype call answered kOk.
    if (newCallingForm) {
        Writer w(req, sizeof req);
        w.U8(OpDllType);
        *newCallingForm = Send(req, w.Size(), reply, size) && Reader(reply, size).I32() == kOk;
    }
    Writer w(req, sizeof req);
    w.U8(OpStartup);
    // The window pointer travels as a 64-bit number.
    w.I64(int64_t(reinterpret_cast<uintptr_t>(window)));
    w.I32(int(kind));
    if (Send(req, w.Size(), reply, size)) {
        Reader r(reply, size);
        // Only a kOk reply sets instanceId; otherwise it keeps its value.
        if (r.I32() == kOk) instanceId = r.I32();
    }
}

void PluginLink::Unload(int instanceId) {
    if (!host_) return;
    // The buffer is dropped while host_ is still held, since DropBuffer needs it to reach the
    // helper.
    DropBuffer();
    const char* reply;
    size_t size;
    char req[16];
    Writer w(req, sizeof req);
    w.U8(OpShutdown);
    w.I32(instanceId);
    // The reply is ignored, so the link lets go even when the helper is dead.
    Send(req, w.Size(), reply, size);
    host_.reset();
}

bool PluginLink::HasExport(const std::string& name) {
    Request& r = Scratch();
    r.W.U8(OpHasExport);
    r.W.Text(name);
    const char* reply;
    size_t size;
    // A missing export and a failed call both give false.
    return Send(r.Data, r.W.Size(), reply, size) && Reader(reply, size).I32() == kOk;
}

std::optional<std::string> PluginLink::GetParam(const std::string& function) {
    Request& r = Scratch();
    r.W.U8(OpGetParam);
    r.W.Text(function);
    const char* reply;
    size_t size;
    if (!Send(r.Data, r.W.Size(), reply, size)) return std::nullopt;
    Reader in(reply, size);
    if (in.I32() != kOk) return std::nullopt;
    return std::string(in.Text());
}

void PluginLink::LoadSettings(const char* exportName, int instanceId, const std::string& configPath,
                              const std::string& section) {
    Request& r = Scratch();
    r.W.U8(OpLoadSettings);
    r.W.Text(exportName);
    r.W.I32(instanceId);
    r.W.Text(configPath);
    r.W.Text(section);
    const char* reply;
    size_t size;
    // The reply is ignored, so a failing settings export is not reported.
    Send(r.Data, r.W.Size(), reply, size);
}

std::optional<std::string> PluginLink::SaveXml(int instanceId) {
    char req[16];
    Writer w(req, sizeof req);
    w.U8(OpSaveXml);
    w.I32(instanceId);
    const char* reply;
    size_t size;
    if (!Send(req, w.Size(), reply, size)) return std::nullopt;
    Reader in(reply, size);
    if (in.I32() != kOk) return std::nullopt;
    return std::string(in.Text());
}

std::optional<std::string> PluginLink::CallValue(const std::string& function, bool newForm,
                                                 int instanceId,
                                                 const std::vector<std::string>& params) {
    Request& r = Scratch();
    r.W.U8(OpCallValue);
    r.W.Text(function);
    r.W.I32(newForm ? 1 : 0);
    r.W.I32(instanceId);
    // At most five parameters are sent; the rest are dropped.
    const int n = int(params.size() < 5 ? params.size() : 5);
    r.W.I32(n);
    // Five texts share one packet.
    for (int i = 0; i < n; ++i)
        r.W.Text(std::string_view(params[size_t(i)]).substr(0, (kMaxPacket - 1024) / 5));
    // A request that did not fit is never sent.
    if (r.W.Overflow()) return std::nullopt;
    const char* reply;
    size_t size;
    if (!Send(r.Data, r.W.Size(), reply, size)) return std::nullopt;
    Reader in(reply, size);
    if (in.I32() != kOk) return std::nullopt;
    std::string_view text = in.Text();
    // A reply cut short inside the text gives nullopt, not a partial string.
    if (in.Bad()) return std::nullopt;
    return std::string(text);
}

void PluginLink::DropBuffer() {
    // Without a host there is no helper to tell, so only the flag is cleared.
    if (!bufferMapped_ || !host_) {
        bufferMapped_ = false;
        return;
    }
    char req[16];
    Writer w(req, sizeof req);
    w.U8(OpDropBuffer);
    w.I32(bufferKey_);
    const char* reply;
    size_t size;
    Send(req, w.Size(), reply, size);
    bufferMapped_ = false;
}

const uint32_t* PluginLink::Repaint(int instanceId, const std::string& value, int width,
                                    int height) {
    // Oversized outputs are refused before any memory is set up; e.g. 5000 x 4000 = 20000000
    // exceeds 16777216.
    if (!host_ || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        int64_t(width) * height > kMaxPixels)
        return nullptr;
    const char* reply;
    size_t size;
    if (bufferFd_ < 0) {
        // The memfd is made once per link and kept for its lifetime; only its size changes.
        bufferFd_ = memfd_create("vantorel-plugin-pixels", MFD_CLOEXEC);
        if (bufferFd_ < 0) return nullptr;
        bufferKey_ = nextBufferKey++;
    }
    if (width != bufferWidth_ || height != bufferHeight_ || !bufferMap_) {
        // A new size starts from clear pixels.
        if (bufferMap_) munmap(bufferMap_, bufferBytes_);
        bufferMap_ = nullptr;
        bufferMapped_ = false;
        // 4 bytes per pixel; e.g. 200 x 50 gives 40000 bytes.
        const size_t bytes = size_t(width) * size_t(height) * 4;
        if (ftruncate(bufferFd_, 0) != 0 || ftruncate(bufferFd_, off_t(bytes)) != 0) return nullptr;
        void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, bufferFd_, 0);
        if (map == MAP_FAILED) return nullptr;
        bufferMap_ = map;
        bufferBytes_ = bytes;
        bufferWidth_ = width;
        bufferHeight_ = height;
    }
    // The descriptor is sent only when the helper lacks this buffer: after a resize, a drop or a
    // failed map.
    if (!bufferMapped_) {
        char req[32];
        Writer w(req, sizeof req);
        w.U8(OpMapBuffer);
        w.I32(bufferKey_);
        w.I32(width);
        w.I32(height);
        // A failed map leaves bufferMapped_ false, so the next repaint sends the descriptor again.
        if (!Send(req, w.Size(), reply, size, bufferFd_) || Reader(reply, size).I32() != kOk)
            return nullptr;
        bufferMapped_ = true;
    }
    Request& r = Scratch();
    r.W.U8(OpRepaint);
    r.W.I32(bufferKey_);
    r.W.I32(instanceId);
    r.W.Text(value);
    r.W.I32(width);
    r.W.I32(height);
    if (!Send(r.Data, r.W.Size(), reply, size) || Reader(reply, size).I32() != kOk) return nullptr;
    // The link's own mapping, so the pixels need no copy through the socket; it stays valid until
    // the next resize or destruction.
    return static_cast<const uint32_t*>(bufferMap_);
}

std::optional<std::string> PluginLink::ActionsProvided() {
    char req[8];
    Writer w(req, sizeof req);
    w.U8(OpActionsProvided);
    const char* reply;
    size_t size;
    if (!Send(req, w.Size(), reply, size)) return std::nullopt;
    Reader in(reply, size);
    if (in.I32() != kOk) return std::nullopt;
    return std::string(in.Text());
}

// A reply too short to hold the result gives nullopt.
std::optional<int> PluginLink::Action(const int (&args)[10], const std::string& text) {
    Request& r = Scratch();
    r.W.U8(OpAction);
    for (int a : args) r.W.I32(a);
    r.W.Text(text);
    const char* reply;
    size_t size;
    if (!Send(r.Data, r.W.Size(), reply, size)) return std::nullopt;
    Reader in(reply, size);
    if (in.I32() != kOk) return std::nullopt;
    int result = in.I32();
    if (in.Bad()) return std::nullopt;
    return result;
}

} // namespace vantorel
