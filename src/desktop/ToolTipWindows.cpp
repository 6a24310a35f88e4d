/*
 * Keeps one tooltip window per owner key and shows it next to the cursor on the client widget.
 * Show creates or reuses the owner's label, rebuilding it when the request switches between plain
 * and balloon style. It then sets the text, width and position, and restarts the tip's timeline.
 * Update sets the label's visibility from that timeline and arms a single-shot timer for the
 * timeline's next change, so one tip moves between waiting, shown and hidden without polling. Hide
 * drops the entry, and with it the label and timer.
 */
#include "desktop/ToolTipWindows.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QRegion>

#include "support/Text.h"
#include "support/Ticks.h"

namespace vantorel {

namespace {

// The same colours as the plain label's style sheet, so both tip styles look alike.
const QColor kTipBackground(0xff, 0xff, 0xe1);
const QColor kTipBorder(0x76, 0x76, 0x76);

// Turns the shared BalloonOutline points into a polygon, used both for painting and for the window
// mask.
QPolygon BalloonPolygon(int width, int height, int pointX) {
    QPolygon polygon;
    for (auto [x, y] : BalloonOutline(width, height, pointX)) polygon << QPoint(x, y);
    return polygon;
}

// A plain label painted as a balloon: the body below a pointer that reaches up to the cursor.
// The window is masked to the outline, so it needs no compositor.
class BalloonLabel : public QLabel {
public:
    BalloonLabel() : QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint) {
        // The top margin is kBalloonPointer plus 2, so the text starts below the pointer, inside
        // the body.
        setContentsMargins(kBalloonRadius / 2, kBalloonPointer + 2, kBalloonRadius / 2, 2);
    }
    // X of the pointer's tip in widget coordinates; Show sets it before moving the window.
    int PointX = kBalloonRadius * 2;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // The outline depends on the size, so the mask is rebuilt on each resize.
        setMask(QRegion(Outline(), Qt::WindingFill));
    }
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(kTipBackground);
        painter.setPen(kTipBorder);
        // The outline is painted before QLabel paints its text, so the text lies on top of the
        // body.
        painter.drawPolygon(Outline());
        painter.end();
        QLabel::paintEvent(event);
    }

private:
    QPolygon Outline() const {
        // One pixel less in each direction keeps the border pen inside the widget; the body height
        // excludes the pointer.
        return BalloonPolygon(width() - 1, height() - 1 - kBalloonPointer, PointX);
    }
};

} // namespace

ToolTipWindows::ToolTipWindows(QWidget* client) : client_(client) { SetToolTipHost(this); }

ToolTipWindows::~ToolTipWindows() {
    // Clears the host only while it is still this one, so a newer host stays registered.
    if (GetToolTipHost() == this) SetToolTipHost(nullptr);
}

bool ToolTipWindows::Show(const void* owner, const ToolTipRequest& r) {
    // operator[] creates an empty Tip for an owner seen for the first time.
    Tip& tip = tips_[owner];
    // A new owner, or a change between plain and balloon, replaces label and timer; the old ones
    // are destroyed with their connection.
    if (!tip.label || tip.balloon != r.Balloon) {
        tip.balloon = r.Balloon;
        if (r.Balloon) {
            tip.label = std::make_unique<BalloonLabel>();
            tip.label->setAttribute(Qt::WA_TranslucentBackground);
            tip.label->setStyleSheet(QStringLiteral("QLabel { color: black; padding: 2px; }"));
        } else {
            tip.label = std::make_unique<QLabel>(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
            tip.label->setStyleSheet(QStringLiteral(
                "QLabel { background: #ffffe1; color: black; border: 1px solid #767676; "
                "padding: 2px; }"));
        }
        tip.label->setTextFormat(Qt::PlainText);
        tip.label->setWordWrap(true);
        tip.timer = std::make_unique<QTimer>();
        tip.timer->setSingleShot(true);
        // The address of a std::map entry does not move, so the lambda may keep it; the connection
        // ends when the label, its context, is destroyed.
        Tip* self = &tip;
        QObject::connect(tip.timer.get(), &QTimer::timeout, tip.label.get(),
                         [this, self] { Update(*self); });
    }
    std::string text = ReplaceAll(r.Text, "\r\n", "\n");
    // A title becomes the first line of the same plain text.
    if (!r.Title.empty()) text = r.Title + "\n" + text;
    tip.label->setText(QString::fromStdString(text));
    // At least 50 pixels wide: a MaxWidth of 0 or below gives 50.
    tip.label->setMaximumWidth(std::max(r.MaxWidth, 50));
    // Sized to the wrapped text before it is placed.
    tip.label->adjustSize();
    const QPoint cursor = client_->mapToGlobal(QPoint(r.X, r.Y));
    if (r.Balloon) {
        // The pointer's point sits just below the cursor, a little in from the body's edge.
        auto* balloon = static_cast<BalloonLabel*>(tip.label.get());
        balloon->PointX = kBalloonRadius * 2;
        // Moving left by PointX puts the pointer's tip right at the cursor's x, 4 pixels below it.
        tip.label->move(cursor + QPoint(-balloon->PointX, 4));
    } else {
        // A plain tip sits 20 pixels below the cursor.
        tip.label->move(cursor + QPoint(0, 20));
    }
    tip.timeline.Request(GetTickCount(), r.DelayMs, r.VisibleMs);
    // Applied at once, rather than on the first timer tick.
    Update(tip);
    return true;
}

void ToolTipWindows::Update(Tip& tip) {
    const uint32_t now = GetTickCount();
    tip.label->setVisible(tip.timeline.Update(now));
    // A negative value means no further change, so the timer is stopped.
    const int next = tip.timeline.NextChangeIn(now);
    if (next >= 0)
        tip.timer->start(next);
    else
        tip.timer->stop();
}

// Erasing destroys the label and timer; an unknown owner does nothing.
void ToolTipWindows::Hide(const void* owner) { tips_.erase(owner); }

}  // namespace vantorel
