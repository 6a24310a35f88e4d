#pragma once
// Where tooltips appear. The desktop shows them in a window of its own; tests record them.
// Without a host, tooltips show nothing.
#include <string>

namespace vantorel {

struct ToolTipRequest {
    std::string Text;  // UTF-8; lines end in "\r\n", tabs are "\t"
    std::string Title; // empty: no title
    int X = 0;         // the cursor in client-window coordinates when the tip was asked for
    int Y = 0;
    bool Balloon = false;   // balloon-shaped instead of a plain rectangle
    int MaxWidth = 200;     // pixels; longer lines wrap
    int DelayMs = 500;      // the cursor rests this long before the tip shows
    int VisibleMs = 2000;   // then the tip stays up this long
    void* Window = nullptr; // the client window the tip belongs to
};

class ToolTipHost {
public:
    virtual ~ToolTipHost() = default;
    // Creates the tip of `owner`, or updates it when it exists; the tip belongs to the whole
    // client window and follows the delay and visible times itself. False when it cannot be
    // created.
    virtual bool Show(const void* owner, const ToolTipRequest& request) = 0;
    // Hides and destroys the tip of `owner`; a tip of another owner stays.
    virtual void Hide(const void* owner) = 0;
};

// The process-wide host (not owned); nullptr removes it.
void SetToolTipHost(ToolTipHost* host);
ToolTipHost* GetToolTipHost();

} // namespace vantorel
