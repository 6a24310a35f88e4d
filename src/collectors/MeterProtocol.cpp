/*
 * Both ends of the meter dialogue. The client side builds request lines and picks the code out of
 * a status line. The server side checks one request line, asks a lookup callback for the meter,
 * and builds the whole reply. MeterValueLines cuts a value text into the reply's lines. Every
 * status line carries the same protocol tag and ends in CR LF.
 */
#include "collectors/MeterProtocol.h"

namespace vantorel {

namespace {

std::string Status(const char* rest) {
    return std::string("Vantorel/1.1 ") + rest + "\r\n";
}

} // namespace

std::string MeterRequest(const std::string& meter) {
    return "GET " + meter + " Vantorel/1.1\r\n";
}

std::string MeterStatusCode(const std::string& line) {
    // "Vantorel/1.1 404 Not Found" gives "404"; a line with a single blank gives "".
    size_t first = line.find(' ');
    if (first == std::string::npos) return "";
    size_t second = line.find(' ', first + 1);
    if (second == std::string::npos) return "";
    return line.substr(first + 1, second - first - 1);
}

std::string MeterRequestTooLong() {
    return Status("400 Bad Request");
}

std::string AnswerMeterRequest(const std::string& line, const MeterLookup& lookup, bool& close) {
    close = false;
    // A control byte or DEL means the line is no request. The reply is 400 and `close` is set.
    for (unsigned char ch : line)
        if (ch < 0x20 || ch == 0x7F) return close = true, Status("400 Bad Request");
    // "<METHOD> <meter name, blanks allowed> Vantorel/<version>"
    size_t first = line.find(' ');
    // The name is everything between the first and the last blank, so "GET CPU Load Vantorel/1.1"
    // names "CPU Load". Only the "Vantorel/" prefix of the version is checked.
    size_t last = line.rfind(' ');
    if (first == std::string::npos || last == first || line.compare(last + 1, 9, "Vantorel/") != 0)
        return close = true, Status("400 Bad Request");
    // An unknown method gives 501 but leaves `close` false, so the request may be followed by
    // others.
    if (line.compare(0, first, "GET") != 0) return Status("501 Not Implemented");
    const std::string name = line.substr(first + 1, last - first - 1);
    MeterReply reply;
    try {
        reply = lookup(name);
    } catch (...) {
        reply.Code = 501;
    }
    if (reply.Code == 404) return Status("404 Not Found");
    // Every code other than 200 and 404 is answered as 501.
    if (reply.Code != 200) return Status("501 Not Implemented");
    std::string out = Status("200 OK");
    out += "Meter: " + name + "\r\n";
    // The count covers only the value lines, not the end marker.
    out += "Lines: " + std::to_string(reply.Lines.size()) + "\r\n";
    for (const auto& l : reply.Lines) {
        // The dialogue has no escape; a blank after the marker keeps it from ending the reply.
        out += l == kMeterEndMarker ? l + " " : l;
        out += "\r\n";
    }
    out += kMeterEndMarker;
    out += "\r\n";
    return out;
}

std::vector<std::string> MeterValueLines(const std::string& value) {
    std::vector<std::string> lines;
    if (value.empty()) return lines;
    std::string line;
    for (size_t i = 0; i < value.size(); ++i) {
        char ch = value[i];
        if (ch == '\r' || ch == '\n') {
            lines.push_back(std::move(line));
            line.clear();
            // CR LF is one break. "a\r\nb" gives {"a","b"}, while "a\n\nb" gives {"a","","b"}.
            if (ch == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
        } else {
            line += ch;
        }
    }
    // A final break adds no empty line: "a\n" gives {"a"}.
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

} // namespace vantorel
