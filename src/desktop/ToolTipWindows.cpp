#include "desktop/ToolTipWindows.h"

#include "support/Text.h"

namespace vantorel {

ToolTipWindows::ToolTipWindows(QWidget* client) : client_(client) { SetToolTipHost(this); }

ToolTipWindows::~ToolTipWindows() {
    if (GetToolTipHost() == this) SetToolTipHost(nullptr);
}

bool ToolTipWindows::Show(const void* owner, const ToolTipRequest& r) {
    Tip& tip = tips_[owner];
    if (!tip.label) {
        tip.label = std::make_unique<QLabel>(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        tip.label->setStyleSheet(QStringLiteral(
            "QLabel { background: #ffffe1; color: black; border: 1px solid #767676; padding: 2px; }"));
        tip.label->setTextFormat(Qt::PlainText);
        tip.label->setWordWrap(true);
        tip.delay = std::make_unique<QTimer>();
        tip.delay->setSingleShot(true);
        tip.visible = std::make_unique<QTimer>();
        tip.visible->setSingleShot(true);
        QLabel* label = tip.label.get();
        QTimer* visible = tip.visible.get();
        QObject::connect(tip.delay.get(), &QTimer::timeout, label, [label, visible] {
            label->show();
            visible->start();
        });
        QObject::connect(visible, &QTimer::timeout, label, [label] { label->hide(); });
    }
    std::string text = ReplaceAll(r.Text, "\r\n", "\n");
    if (!r.Title.empty()) text = r.Title + "\n" + text;
    tip.label->setText(QString::fromStdString(text));
    tip.label->setMaximumWidth(std::max(r.MaxWidth, 50));
    tip.label->adjustSize();
    tip.label->move(client_->mapToGlobal(QPoint(r.X, r.Y + 20)));
    tip.visible->setInterval(std::max(r.VisibleMs, 0));
    if (!tip.label->isVisible()) tip.delay->start(std::max(r.DelayMs, 0));
    return true;
}

void ToolTipWindows::Hide(const void* owner) { tips_.erase(owner); }

}  // namespace vantorel
