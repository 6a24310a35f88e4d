#pragma once
// The desktop side of the Motherboard Monitor starter: "MbmLaunch.so" from the program's
// folder, and logind's PrepareForSleep on the system bus for suspend and resume (without a
// system bus there are no power events).
#include <QObject>

#include <memory>

#include "client/MbmStarter.h"

namespace vantorel {

class SharedMbmLibrary : public MbmLibrary {
public:
    explicit SharedMbmLibrary(std::string path) : path_(std::move(path)) {}
    bool Loaded() const override { return handle_ != nullptr; }
    bool Load() override;
    bool Start(int& result) override;
    void Stop() override;
    // The program's folder + "/MbmLaunch.so".
    static std::string DefaultPath();

private:
    std::string path_;
    void* handle_ = nullptr;  // stays loaded for the life of the process
};

class MbmLink : public QObject {
    Q_OBJECT
public:
    MbmLink(TMbmStarter::BalloonFn balloon);
    // At config load with LoadMBMStarter; power events are followed from then on while
    // `enabled` stays true.
    void ConfigLoaded(bool loadMbmStarter);
    // Whether logind's signal could be subscribed.
    bool PowerEvents() const { return powerEvents_; }

public slots:
    void PrepareForSleep(bool suspending);

private:
    SharedMbmLibrary library_;
    TMbmStarter starter_;
    bool enabled_ = false;
    bool powerEvents_ = false;
};

}  // namespace vantorel
