#pragma once
// The Motherboard Monitor start-up library: loaded once, its "Start" called once per process
// at the first config load that asks for it and again after every resume, "Stop" before every
// suspend. What goes wrong is told in a balloon.
#include <functional>
#include <string>

namespace vantorel {

// The library as the starter sees it; the desktop loads a shared object.
class MbmLibrary {
public:
    virtual ~MbmLibrary() = default;
    virtual bool Loaded() const = 0;
    // Loads it if it is not loaded yet; true when it is loaded.
    virtual bool Load() = 0;
    // False when the entry point is missing.
    virtual bool Start(int& result) = 0;
    virtual void Stop() = 0;
};

inline constexpr const char* kMbmAddress = "http://mbm.livewiredev.com/";

class TMbmStarter {
public:
    using BalloonFn = std::function<void(const std::string& title, const std::string& text, bool error)>;
    TMbmStarter(MbmLibrary& library, BalloonFn balloon) : library_(library), balloon_(std::move(balloon)) {}

    // At config load with [Project] LoadMBMStarter true.
    void StartMbm();
    // Power events while LoadMBMStarter is true.
    void Suspending();
    void Resumed();
    bool Started() const { return started_; }

private:
    MbmLibrary& library_;
    BalloonFn balloon_;
    bool started_ = false;
};

}  // namespace vantorel
