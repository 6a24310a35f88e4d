#pragma once
// Where the clients on a Wayland desktop are: a compositor tells no client where another's
// window is, so each Wayland host writes its window's rectangle into a small file in the
// instance folder ("wayland-<pid>.place") and reads the others' for snapping. A file whose
// process is gone is ignored and removed.
#include <string>
#include <sys/types.h>
#include <vector>

#include "client/WindowHost.h"

namespace vantorel {

class WaylandPlaces {
public:
    // `folder`: the instance folder (InstanceChannel::Folder()).
    explicit WaylandPlaces(std::string folder, pid_t self = 0);
    ~WaylandPlaces();
    WaylandPlaces(const WaylandPlaces&) = delete;
    WaylandPlaces& operator=(const WaylandPlaces&) = delete;

    // This window is at `rect` (client coordinates); false when the file could not be written.
    bool Publish(const ScreenRect& rect);
    // This window is hidden or gone.
    void Withdraw();
    // The other clients' rectangles.
    std::vector<ScreenRect> Others() const;

private:
    std::string folder_;
    pid_t self_;
    std::string path_;
    bool published_ = false;
};

} // namespace vantorel
