#pragma once
// Shows how many messages wait in a POP3 mailbox. The worker logs in at every interval, asks
// for the mailbox status and logs out; nothing is downloaded or deleted. Port 995 or a
// "pop3s://" server talk TLS with the server's certificate checked.
#include <string>

#include "collectors/BackgroundCollector.h"

namespace vantorel {

class TMailCollector : public TBackgroundCollector {
public:
    // Each connect and each reply of the dialogue.
    static constexpr int kTimeLimitMs = 15000;
    static constexpr size_t kMaxReplyLine = 4096;

    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    std::unique_ptr<TSourceBase> Clone() const override;
    std::string DefaultText() const override { return "Number of Mails: %v"; }
    std::string GetValue() override { return LatestValue(); }
    std::string GetXmlDescription() override;
    const char* ClassName() const override { return "TMailCollector"; }

    std::string BackgroundWork() const override;

    // The message count from a reply to STAT: its second word when it has three or more;
    // "" otherwise and for an "-ERR" reply.
    static std::string CountFromStat(const std::string& reply);
    // One whole dialogue with the current settings: the count or a failure text.
    std::string CheckMailbox(const std::atomic<bool>* stop = nullptr) const;

    std::string Server;
    int Port = 110;
    std::string UserName;
    std::string Password; // plain; stored scrambled
    int Interval = 10;    // minutes
    int TimeLimitMs = kTimeLimitMs;
    // TLS only: a file of certificates to trust besides the system's (tests use their own).
    std::string CaFile;
};

} // namespace vantorel
