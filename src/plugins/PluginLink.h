#pragma once
// One object's hold on a plug-in file: its helper process, the calls of the export interface
// with their failure results, and the object's pixel buffer. Shared by the plug-in source,
// output and input.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/PluginHost.h"

namespace vantorel {

enum class PluginKind { Collector = 1, Output = 2, Input = 4 };

class PluginLink {
public:
    PluginLink() = default;
    ~PluginLink();
    PluginLink(const PluginLink&) = delete;
    PluginLink& operator=(const PluginLink&) = delete;

    // The loading steps every plug-in class shares: shut down and let go of the loaded file,
    // load `dllName` from the plugins folder of the install folder, call dlltype (collector
    // only) and dllstartup. `instanceId` keeps its value when dllstartup is missing.
    void Load(const std::string& dllName, void* window, PluginKind kind, int& instanceId,
              bool* newCallingForm);
    // dllshutdown, then the file is let go.
    void Unload(int instanceId);

    // A module is loaded (the helper may have died since; calls then fail).
    bool Loaded() const { return host_ != nullptr; }
    // Why the file is not loaded or its helper ended; "" while all is well.
    std::string Problem() const;
    // The absolute path of a plug-in name, from the plugins folder of the install folder.
    static std::string PluginPath(const std::string& dllName);

    bool HasExport(const std::string& name);
    // The export's result text; nullopt when it is missing or the call failed.
    std::optional<std::string> GetParam(const std::string& function);
    void LoadSettings(const char* exportName, int instanceId, const std::string& configPath,
                      const std::string& section);
    std::optional<std::string> SaveXml(int instanceId);
    // The value function: nullopt when it is missing or fails.
    std::optional<std::string> CallValue(const std::string& function, bool newForm, int instanceId,
                                         const std::vector<std::string>& params);
    // Draws into the shared pixel buffer, sized to width x height (its pixels kept while the
    // size stays); the pixels after a successful repaint, else nullptr.
    const uint32_t* Repaint(int instanceId, const std::string& value, int width, int height);
    std::optional<std::string> ActionsProvided();
    std::optional<int> Action(const int (&args)[10], const std::string& text);

    pid_t HelperPid() const { return host_ ? host_->Pid() : -1; }

private:
    // Sends the request; the reply reader positioned after a kOk status, else nullopt.
    bool Send(const char* req, size_t size, const char*& reply, size_t& replySize, int fd = -1);
    void DropBuffer();

    std::shared_ptr<PluginHost> host_;
    std::string loadProblem_;
    int bufferKey_ = 0;
    int bufferFd_ = -1;
    void* bufferMap_ = nullptr;
    size_t bufferBytes_ = 0;
    int bufferWidth_ = 0, bufferHeight_ = 0;
    bool bufferMapped_ = false; // the helper has this buffer
};

// The full path of the config file an INI object was read from, "" when unknown.
std::string ConfigFilePath(const class TCustomIniFile& ini);

} // namespace vantorel
