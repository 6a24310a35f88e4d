#pragma once
// The client's end of one plug-in helper process (vantorel-plugin-host): one process per
// plug-in file, started when an object first loads the file, shared by every object that
// loads the same file while it runs. Every call has a time limit; a helper that crashes, exits
// or does not answer in time is killed and stays dead for the objects holding it, so their
// calls give the failure results at once. The next load of the file (the next config load)
// starts a fresh helper. No helper outlives the client: the helper asks the kernel to kill it
// when the client ends, and the last holder kills it when it lets go.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace vantorel {

class PluginHost {
public:
    // The running helper with `path` loaded, else a new one that loads it. Never null; check
    // Loaded() and Problem().
    static std::shared_ptr<PluginHost> ForFile(const std::string& path);
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // The helper runs and has the file loaded.
    bool Loaded() const { return loaded_ && pid_ > 0; }
    // Why the file is not loaded or the helper ended; "" while all is well.
    const std::string& Problem() const { return problem_; }
    const std::string& Path() const { return path_; }
    pid_t Pid() const { return pid_; }

    // Sends one request packet (with `fd` attached when >= 0) and waits for the reply. False
    // when the helper is gone or fails to answer within the time limit; it is then killed.
    // The reply stays valid until the next call.
    bool Call(const char* request, size_t size, const char*& reply, size_t& replySize, int fd = -1);

    // Time limit of one call, and of starting the helper and loading the file.
    static void SetCallTimeLimit(int ms);
    static int CallTimeLimit();
    static void SetLoadTimeLimit(int ms);
    // The helper program: $VANTOREL_PLUGIN_HOST, else vantorel-plugin-host beside the running
    // program.
    static std::string HostProgram();

private:
    explicit PluginHost(std::string path);
    void Start();
    void Kill(const std::string& why);
    bool Exchange(const char* request, size_t size, int fd, int limitMs, const char*& reply,
                  size_t& replySize);

    std::string path_;
    pid_t pid_ = -1;
    int socket_ = -1;
    bool loaded_ = false;
    std::string problem_;
    std::vector<char> reply_;
};

} // namespace vantorel
