#pragma once
// Both ends of the remote meter dialogue. A request is the line "GET <meter> Vantorel/1.1";
// the reply a status line "Vantorel/1.1 <code> <text>" and, for 200, two header lines, the
// value one line each, and the line "@END_METER@".
#include <functional>
#include <string>
#include <vector>

namespace vantorel {

inline constexpr const char* kMeterEndMarker = "@END_METER@";

struct MeterReply {
    int Code = 404;                 // 200, 404 or 501
    std::vector<std::string> Lines; // the value, one line each (200 only)
};

using MeterLookup = std::function<MeterReply(const std::string& meter)>;

// The request line for `meter`, with its line end.
std::string MeterRequest(const std::string& meter);
// The code of a status line: the text between its first and second blank ("" with fewer).
std::string MeterStatusCode(const std::string& line);
// The reply bytes to one request line (without its line end). A line that is no request gives
// 400 and sets `close`; a method other than GET gives 501; a lookup that throws gives 501.
std::string AnswerMeterRequest(const std::string& line, const MeterLookup& lookup, bool& close);
// The reply to a request line over the length limit.
std::string MeterRequestTooLong();
// A value text cut into lines at CR LF, LF or CR; an empty text has none.
std::vector<std::string> MeterValueLines(const std::string& value);

} // namespace vantorel
