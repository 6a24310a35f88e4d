#include "collectors/MailCollector.h"

#include <mutex>

#include "graphics/CurlLibrary.h"
#include "platform/TcpConnection.h"
#include "support/Language.h"
#include "support/PasswordScramble.h"

namespace vantorel {

namespace {

std::string ServerError() {
    return Translate("[Server Error]", "SERVER_ERROR");
}
std::string InvalidLogin() {
    return Translate("[Invalid Login]", "INVALID_LOGIN");
}

bool StartsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool IsTls(const TMailCollector& c) {
    return StartsWith(c.Server, "pop3s://") || c.Port == 995;
}

// The host alone, from "host", "pop3://host" or "pop3s://host[:port]/".
std::string HostOf(const std::string& server) {
    std::string h = server;
    for (const char* scheme : {"pop3s://", "pop3://"})
        if (StartsWith(h, scheme)) h = h.substr(std::char_traits<char>::length(scheme));
    if (size_t slash = h.find('/'); slash != std::string::npos) h.resize(slash);
    if (h.size() > 1 && h.front() == '[') {
        if (size_t close = h.find(']'); close != std::string::npos) return h.substr(1, close - 1);
    } else if (size_t colon = h.find(':');
               colon != std::string::npos && h.find(':', colon + 1) == std::string::npos) {
        h.resize(colon);
    }
    return h;
}

// Plain POP3 on our own socket: every connect and reply has a time limit, and each reply is
// read to its line end however the network splits it.
std::string PlainDialogue(const TMailCollector& c, const std::atomic<bool>* stop) {
    TcpConnection conn;
    if (!conn.Connect(HostOf(c.Server), c.Port, c.TimeLimitMs, stop)) return ServerError();
    std::string reply;
    auto command = [&](const std::string& line) {
        return conn.Write(line + "\r\n", c.TimeLimitMs, stop) == TcpConnection::Status::Ok &&
               conn.ReadLine(reply, c.TimeLimitMs, TMailCollector::kMaxReplyLine, stop) ==
                   TcpConnection::Status::Ok;
    };
    // The greeting must arrive within the limit, but its text is not checked.
    if (conn.ReadLine(reply, c.TimeLimitMs, TMailCollector::kMaxReplyLine, stop) !=
        TcpConnection::Status::Ok)
        return ServerError();
    // A failed write or read is a server error, while an "-ERR" reply means a rejected login. PASS
    // is not sent after a rejected USER.
    if (!command("USER " + c.UserName)) return ServerError();
    bool rejected = StartsWith(reply, "-ERR");
    if (!rejected) {
        if (!command("PASS " + c.Password)) return ServerError();
        rejected = StartsWith(reply, "-ERR");
    }
    std::string result;
    if (rejected) {
        result = InvalidLogin();
    } else {
        if (!command("STAT")) return ServerError();
        result = TMailCollector::CountFromStat(reply);
        // A STAT reply that CountFromStat cannot read is also shown as an invalid login.
        if (result.empty()) result = InvalidLogin();
    }
    command("QUIT"); // the count is known; a server that closes early changes nothing
    return result;
}

size_t CollectHeader(char* data, size_t size, size_t count, void* user) {
    auto* lines = static_cast<std::string*>(user);
    // The header text stops growing once it reaches 64 KiB. Every byte is still reported as taken,
    // so libcurl goes on.
    if (lines->size() < 64 * 1024) lines->append(data, size * count);
    return size * count;
}

size_t DropBody(char*, size_t size, size_t count, void*) {
    return size * count;
}

int StopCheck(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero return makes libcurl abort the transfer. With a null flag it never aborts.
    return stop && static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

// POP3 over TLS through libcurl, which checks the certificate and the host name.
std::string TlsDialogue(const TMailCollector& c, const std::atomic<bool>* stop) {
    const TCurlApi* api = LoadCurl();
    CURL* curl = api ? api->EasyInit() : nullptr;
    if (!curl) return Translate("[Socket Error]", "SOCKET_ERROR");
    const auto setopt = api->EasySetopt;
    std::string host = HostOf(c.Server);
    // HostOf strips the brackets of an IPv6 literal, so they are put back for the URL. The port
    // always comes from Port.
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    const std::string url = "pop3s://" + host + ":" + std::to_string(c.Port) + "/";
    std::string headers;
    setopt(curl, CURLOPT_URL, url.c_str());
    setopt(curl, CURLOPT_PROTOCOLS_STR, "pop3s");
    setopt(curl, CURLOPT_USERNAME, c.UserName.c_str());
    setopt(curl, CURLOPT_PASSWORD, c.Password.c_str());
    // With NOBODY set, libcurl sends STAT and passes its reply as a header line to CollectHeader.
    setopt(curl, CURLOPT_CUSTOMREQUEST, "STAT");
    setopt(curl, CURLOPT_NOBODY, 1L);
    setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
    setopt(curl, CURLOPT_HEADERDATA, &headers);
    setopt(curl, CURLOPT_WRITEFUNCTION, DropBody);
    setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(c.TimeLimitMs));
    // The whole transfer gets three times the connect limit: 15000 ms gives 45 s.
    setopt(curl, CURLOPT_TIMEOUT_MS, long(c.TimeLimitMs) * 3);
    setopt(curl, CURLOPT_NOSIGNAL, 1L);
    setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!c.CaFile.empty()) setopt(curl, CURLOPT_CAINFO, c.CaFile.c_str());
    // libcurl calls StopCheck only while NOPROGRESS is off.
    setopt(curl, CURLOPT_NOPROGRESS, 0L);
    setopt(curl, CURLOPT_XFERINFOFUNCTION, StopCheck);
    setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(stop));
    CURLcode rc = api->EasyPerform(curl);
    api->EasyCleanup(curl);
    if (rc == CURLE_LOGIN_DENIED) return InvalidLogin();
    if (rc != CURLE_OK) return ServerError();
    // The reply to STAT is the last line curl saw.
    std::string last;
    // For example, "+OK ready\r\n+OK 3 1200\r\n" leaves "+OK 3 1200", which gives "3".
    size_t end = headers.find_last_not_of("\r\n");
    if (end != std::string::npos) {
        size_t start = headers.find_last_of("\r\n", end);
        last = headers.substr(start == std::string::npos ? 0 : start + 1,
                              end + 1 - (start == std::string::npos ? 0 : start + 1));
    }
    std::string count = TMailCollector::CountFromStat(last);
    return count.empty() ? InvalidLogin() : count;
}

class TMailExecuter : public TBackgroundExecuter {
public:
    TMailExecuter(std::shared_ptr<BackgroundChannel> channel, const TMailCollector& source)
        : TBackgroundExecuter(std::move(channel), int64_t(source.Interval) * 60000) {
        // The worker keeps its own copy of the settings, taken once when it is built.
        settings_.Server = source.Server;
        settings_.Port = source.Port;
        settings_.UserName = source.UserName;
        settings_.Password = source.Password;
        settings_.TimeLimitMs = source.TimeLimitMs;
        settings_.CaFile = source.CaFile;
    }

protected:
    void RunOnce() override {
        std::string result = settings_.CheckMailbox(&StopFlag());
        // A run that ended because of a stop request stores nothing.
        if (!StopRequested()) Store(result);
    }

private:
    struct Settings {
        std::string Server, UserName, Password, CaFile;
        int Port = 110, TimeLimitMs = TMailCollector::kTimeLimitMs;
        std::string CheckMailbox(const std::atomic<bool>* stop) const {
            TMailCollector c; // settings only: never loaded, so it runs no worker
            c.Server = Server;
            c.Port = Port;
            c.UserName = UserName;
            c.Password = Password;
            c.TimeLimitMs = TimeLimitMs;
            c.CaFile = CaFile;
            return c.CheckMailbox(stop);
        }
    } settings_;
};

} // namespace

std::string TMailCollector::CountFromStat(const std::string& reply) {
    if (StartsWith(reply, "-ERR")) return "";
    // Blank-separated words; the count is the second of three or more.
    std::vector<std::string> words;
    std::string word;
    // The appended blank flushes the last word. "+OK 2 320" gives "2", while "+OK 2" gives "".
    for (char ch : reply + " ") {
        if (static_cast<unsigned char>(ch) <= ' ') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += ch;
        }
    }
    return words.size() >= 3 ? words[1] : "";
}

std::string TMailCollector::CheckMailbox(const std::atomic<bool>* stop) const {
    // An empty host, or a port outside 1 to 65535, fails without any connection attempt.
    if (HostOf(Server).empty() || Port <= 0 || Port > 65535) return ServerError();
    return IsTls(*this) ? TlsDialogue(*this, stop) : PlainDialogue(*this, stop);
}

void TMailCollector::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", ClassName());
    ini.WriteInteger(section, "Port", Port);
    ini.WriteInteger(section, "Interval", Interval);
    ini.WriteString(section, "UserName", UserName);
    ini.WriteString(section, "Password", PasswordScramble(Password));
    ini.WriteString(section, "Server", Server);
}

void TMailCollector::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    Port = ini.ReadInteger(section, "Port", Port);
    Interval = ini.ReadInteger(section, "Interval", Interval);
    UserName = ini.ReadString(section, "UserName", UserName);
    // The default is the current password, scrambled, so a missing key keeps it. A stored value
    // that does not unscramble gives an empty password.
    Password = PasswordUnscramble(ini.ReadString(section, "Password", PasswordScramble(Password)))
                   .value_or("");
    Server = ini.ReadString(section, "Server", Server);
    // The worker starts on every load. TimeLimitMs and CaFile are neither read nor saved, so they
    // keep their current values.
    StartExecuter([this](std::shared_ptr<BackgroundChannel> channel) {
        return std::make_unique<TMailExecuter>(std::move(channel), *this);
    });
}

std::unique_ptr<TSourceBase> TMailCollector::Clone() const {
    auto copy = std::make_unique<TMailCollector>();
    copy->Server = Server;
    copy->Port = Port;
    copy->UserName = UserName;
    copy->Password = Password;
    copy->Interval = Interval;
    copy->TimeLimitMs = TimeLimitMs;
    copy->CaFile = CaFile;
    // The copy gets the last result through CopyLatestTo, and no worker is started for it here.
    CopyLatestTo(*copy);
    return copy;
}

std::string TMailCollector::GetXmlDescription() {
    // UserName and Password are left out of the description.
    return TSourceBase::GetXmlDescription() + "<POP3 SERVER=\"" + Server + "\" PORT=\"" +
           std::to_string(Port) + "\" INTERVAL=\"" + std::to_string(Interval) + "\" />";
}

std::string TMailCollector::BackgroundWork() const {
    // For example, "POP3 mailbox: TLS me at host:995".
    return std::string("POP3 mailbox: ") + (IsTls(*this) ? "TLS " : "") + UserName + " at " +
           HostOf(Server) + ":" + std::to_string(Port);
}

} // namespace vantorel
