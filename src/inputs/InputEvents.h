#pragma once
// The input event ids the client raises and the texts some of them carry.
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

namespace InputEvent {
constexpr int kLeftClick = 5001;
constexpr int kRightClick = 5002;
constexpr int kMiddleClick = 5003;
constexpr int kLeftDoubleClick = 5004;
constexpr int kRightDoubleClick = 5005;
constexpr int kMiddleDoubleClick = 5006;
constexpr int kLeftDrag = 5007;
constexpr int kRightDrag = 5008;
constexpr int kMiddleDrag = 5009;
constexpr int kOverMeter = 5010;
constexpr int kNotOverMeter = 5011;
constexpr int kEnterWindow = 5012;
constexpr int kLeaveWindow = 5013;
constexpr int kFilesDropped = 5020;
constexpr int kLeftUp = 5030;
constexpr int kRightUp = 5031;
constexpr int kMiddleUp = 5032;
constexpr int kLeftDown = 5033;
constexpr int kRightDown = 5034;
constexpr int kMiddleDown = 5035;
constexpr int kWheelUp = 5040;
constexpr int kWheelDown = 5041;
constexpr int kKeyPressed = 5050;
} // namespace InputEvent

// The text of a files-dropped event: the last file of the drop first, every name cut to 254
// characters and followed by "|".
std::string DropListText(const std::vector<std::string>& paths);

// True when an ActionsProvided list ("5010|5011|") names the id.
bool ListsAction(std::string_view actions, int eventId);

} // namespace vantorel
