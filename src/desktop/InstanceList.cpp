/*
 * Finds the running instances from the socket files in the instance folder and shows a dialog to
 * steer them. ListRunningInstances decodes each socket's file stem back to a name.
 * ShowInstanceList asks every instance for its name and config file and fills the list. Clicking a
 * button sends that button's message to the selected row, and the list is then filled again.
 * Messages meant for this instance go straight to its own MessageHandler instead of through its
 * socket.
 */
#include "desktop/InstanceList.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "client/CommandLine.h"
#include "client/InstanceChannel.h"
#include "client/InstanceMessage.h"
#include "client/MessageHandler.h"
#include "support/Text.h"

namespace vantorel {

namespace {

// Passed as both time limits to ForwardToSocket.
constexpr int kAskLimitMs = 1000;

// Value of one hex digit in either case; -1 for any other character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The socket file stem back to the instance name; false for stems that are not plain names.
bool DecodeStem(const std::string& stem, std::string& name) {
    name.clear();
    for (size_t i = 0; i < stem.size(); ++i) {
        if (stem[i] != '%') {
            name += stem[i];
            continue;
        }
        // A '%' needs two characters after it, so "ab%4" is rejected.
        if (i + 2 >= stem.size()) return false;
        const int hi = HexDigit(stem[i + 1]), lo = HexDigit(stem[i + 2]);
        if (hi < 0 || lo < 0) return false;
        // Two hex digits make one byte: "a%2Fb" decodes to "a/b".
        name += char(hi * 16 + lo);
        i += 2;
    }
    // A stem that decodes to nothing is rejected too.
    return !name.empty();
}

} // namespace

std::vector<RunningInstance> ListRunningInstances() {
    std::vector<RunningInstance> out;
    std::error_code ec;
    // The error_code overloads throw nothing. An error, including a missing folder, ends the loop
    // with whatever was found so far.
    for (std::filesystem::directory_iterator it(InstanceChannel::Folder(), ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::filesystem::path path = it->path();
        if (path.extension() != ".sock") continue;
        const std::string stem = path.stem().string();
        std::string name;
        // Stems that begin with '@' are not listed.
        if (stem.empty() || stem[0] == '@' || !DecodeStem(stem, name)) continue;
        out.push_back({path.string(), name});
    }
    // Sorted by decoded name, so the dialog's order does not depend on the directory's order.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
    return out;
}

void ShowInstanceList(QWidget* parent, MessageHandler& own, const std::string& ownName) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Vantorel Instances"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QListWidget(&dialog);
    layout->addWidget(list);
    auto* buttons = new QHBoxLayout();
    layout->addLayout(buttons);
    std::vector<RunningInstance> instances;
    // Gives an undelivered InstanceReply when the socket gives no answer within the limits.
    auto send = [&](const RunningInstance& instance, const InstanceMessage& message) {
        // This instance's own socket is recognised by its path, built from kClientRecordPrefix and
        // ownName.
        if (instance.Socket == InstanceChannel::PathFor(kClientRecordPrefix + ownName, ".sock"))
            return InstanceChannel::Deliver(own, message);
        auto replies =
            InstanceChannel::ForwardToSocket(instance.Socket, {message}, kAskLimitMs, kAskLimitMs);
        return replies.empty() ? InstanceReply{} : replies[0];
    };
    auto fill = [&] {
        list->clear();
        instances = ListRunningInstances();
        for (const auto& instance : instances) {
            const InstanceReply name = send(instance, InstanceMessage(kMsgInstanceName));
            const InstanceReply config = send(instance, InstanceMessage(kMsgConfigFileName));
            // Falls back to the name from the socket file when the instance does not answer.
            const std::string shown = name.Delivered ? name.Text : instance.Name;
            list->addItem(QString::fromStdString(
                shown + "  \u2014  " +
                (config.Delivered ? config.Text : std::string("(not answering)"))));
        }
    };
    auto button = [&](const char* caption, InstanceMessage message) {
        auto* b = new QPushButton(QString::fromUtf8(caption), &dialog);
        buttons->addWidget(b);
        // The message is copied into the handler. The locals it reaches by reference live until
        // exec returns, which covers every click.
        QObject::connect(b, &QPushButton::clicked, &dialog, [&, message] {
            const int row = list->currentRow();
            // Does nothing without a selected row, or when the row lies outside the instances
            // listed.
            if (row < 0 || size_t(row) >= instances.size()) return;
            send(instances[size_t(row)], message);
            // The list is filled again after each action, so a closed instance drops out.
            fill();
        });
    };
    button("&Show", InstanceMessage(kMsgSetVisible, 1));
    button("&Hide", InstanceMessage(kMsgSetVisible, 0));
    button("&Reload", InstanceMessage(kMsgReload));
    button("&Close", InstanceMessage(kMsgClose));
    auto* done = new QPushButton(QStringLiteral("Done"), &dialog);
    buttons->addWidget(done);
    QObject::connect(done, &QPushButton::clicked, &dialog, &QDialog::accept);
    fill();
    dialog.resize(480, 260);
    // exec blocks until Done or the window closes; the dialog and its children are destroyed when
    // the function returns.
    dialog.exec();
}

} // namespace vantorel
