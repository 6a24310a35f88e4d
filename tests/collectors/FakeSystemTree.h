#pragma once
// A fake /proc and /sys of plain files in a temporary folder, for the system sources.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "collectors/PerfmonClassServer.h"
#include "model/SourceBase.h"
#include "platform/linux/ProcFs.h"

namespace vantorel::fake {

class FakeSystemTree {
public:
    FakeSystemTree() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "vantorel-sys-XXXXXX").string();
        root_ = mkdtemp(tmpl.data());
    }
    ~FakeSystemTree() { std::filesystem::remove_all(root_); }
    FakeSystemTree(const FakeSystemTree&) = delete;
    FakeSystemTree& operator=(const FakeSystemTree&) = delete;

    const std::string& Root() const { return root_; }
    std::string PathOf(const std::string& path) const { return root_ + path; }

    // Writes `text` to `path` below the root, creating folders on the way.
    void Write(const std::string& path, const std::string& text) const {
        std::filesystem::path p = PathOf(path);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    }
    void MakeDir(const std::string& path) const {
        std::filesystem::create_directories(PathOf(path));
    }
    void Remove(const std::string& path) const { std::filesystem::remove_all(PathOf(path)); }

    // /proc/net/dev with (name, received, sent) rows, and their ifindex files.
    struct Nic {
        std::string Name;
        int Index;
        uint64_t Rx, Tx;
    };
    void WriteNics(std::initializer_list<Nic> nics) const {
        std::string dev = "Inter-|   Receive                                                |  "
                          "Transmit\n face |bytes    packets errs drop fifo frame compressed "
                          "multicast|bytes    packets errs drop fifo colls carrier compressed\n";
        for (const auto& n : nics) {
            dev += "  " + n.Name + ": " + std::to_string(n.Rx) + " 1 0 0 0 0 0 0 " +
                   std::to_string(n.Tx) + " 1 0 0 0 0 0 0\n";
            Write("/sys/class/net/" + n.Name + "/ifindex", std::to_string(n.Index) + "\n");
        }
        Write("/proc/net/dev", dev);
    }

private:
    std::string root_;
};

// Points new readers (and the class server) at a fake tree for a test's lifetime.
class DefaultRootGuard {
public:
    explicit DefaultRootGuard(const std::string& root) { ProcFs::SetDefaultRoot(root); }
    ~DefaultRootGuard() {
        TPerfmonClassServer::FreeCurrent();
        ProcFs::SetDefaultRoot("/");
    }
};

class FakeTextOutput : public TTextOutputContract {
public:
    void SetFormatText(const std::string& text) override { Text = text; }
    std::string Text;
};

} // namespace vantorel::fake
