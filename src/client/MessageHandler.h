#pragma once
// What the instance does with a command message; the client window implements it. Every call
// runs on the window's thread while the sender waits for the reply.
#include <string>

namespace vantorel {

class MessageHandler {
public:
    virtual ~MessageHandler() = default;
    // Messages 39999-40090 with number results (unknown numbers: 0, as the window gives).
    virtual int Message(int msg, long wParam, long lParam) = 0;
    // 40020-40024, and 40053 with wParam 3001-3005: the text whose address the window would
    // return.
    virtual std::string TextMessage(int msg, long wParam) = 0;
    // 40007: the config file name, already cut at its first zero byte or line break.
    virtual void ConfigFileMessage(const std::string& name) = 0;
    // Copy-data with identifier 1000: the config file name, already cut at its first zero byte
    // or line break and to 255 characters.
    virtual void CopyData(int id, std::string data) = 0;
};

} // namespace vantorel
