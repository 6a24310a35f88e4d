#pragma once
// Tooltips of the meters: one small window per owner, shown once per entry after the cursor
// has rested for its delay, next to the cursor, and hidden after its visible time. Balloon
// tips are a rounded body with a pointer up to the cursor.
#include <QLabel>
#include <QTimer>

#include <map>
#include <memory>

#include "inputs/ToolTipHost.h"

namespace vantorel {

class ToolTipWindows : public ToolTipHost {
public:
    explicit ToolTipWindows(QWidget* client);
    ~ToolTipWindows() override;
    bool Show(const void* owner, const ToolTipRequest& request) override;
    void Hide(const void* owner) override;

private:
    struct Tip {
        std::unique_ptr<QLabel> label;
        std::unique_ptr<QTimer> timer; // fires at the timeline's next change
        ToolTipTimeline timeline;
        bool balloon = false;
    };
    void Update(Tip& tip);
    QWidget* client_;
    std::map<const void*, Tip> tips_;
};

}  // namespace vantorel
