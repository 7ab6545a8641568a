// Owns the capture tool's key scripts.
#include "key_script.h"

#include <charconv>

#include "platform/dinput.h"

namespace {

// Turns a comma-separated key script into KeyPress records, then says which keys are down at a
// given frame-clock time. ParseKeyScript splits entries on commas, splits each time part on '+',
// and looks up the key by name; the first bad entry stops the parse and puts a message in `error`.
// KeysAt marks each press whose window holds the time with 0x80 in the caller's DIK-indexed state
// and never clears a key.
constexpr int kDefaultHoldMs = 100;

std::optional<BYTE> KeyNamed(const std::string& name) {
    static constexpr struct {
        const char* name;
        BYTE key;
    } kKeys[] = {{"down", DIK_DOWN},   {"up", DIK_UP},       {"left", DIK_LEFT},
                 {"right", DIK_RIGHT}, {"space", DIK_SPACE}, {"escape", DIK_ESCAPE}};
    for (const auto& k : kKeys)
        if (name == k.name) return k.key;
    return std::nullopt;
}

// Digits only: no sign, no space, no other base.
bool ParseNumber(const std::string& text, int& value) {
    // The first-character test turns away '-', which from_chars would read; the end test rejects
    // trailing text such as "12ms".
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && value >= 0;
}

}  // namespace

std::optional<std::vector<KeyPress>> ParseKeyScript(const std::string& script, std::string& error) {
    std::vector<KeyPress> presses;
    std::size_t start = 0;
    // An empty script gives an empty list and no error; a trailing comma leaves an empty last
    // entry, which fails for lacking ':'.
    while (start <= script.size() && !script.empty()) {
        const std::size_t comma = script.find(',', start);
        const std::string entry =
            script.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t colon = entry.find(':');
        if (colon == std::string::npos) {
            error = "key entry without ':': \"" + entry + "\"";
            return std::nullopt;
        }
        const std::string when = entry.substr(0, colon);
        const std::size_t plus = when.find('+');
        KeyPress press{0, kDefaultHoldMs, 0};
        // For "250+50", startMs is 250 and holdMs is 50; with no '+', substr(0, npos) is the whole
        // time and the hold stays 100.
        if (!ParseNumber(when.substr(0, plus), press.startMs) ||
            (plus != std::string::npos && !ParseNumber(when.substr(plus + 1), press.holdMs))) {
            error = "bad time in key entry \"" + entry + "\" (whole milliseconds: T:KEY or T+H:KEY)";
            return std::nullopt;
        }
        if (press.holdMs == 0) {
            error = "key entry \"" + entry + "\" holds its key for 0 ms, so it is never pressed";
            return std::nullopt;
        }
        const auto key = KeyNamed(entry.substr(colon + 1));
        if (!key) {
            error = "unknown key in \"" + entry + "\" (use down up left right space escape)";
            return std::nullopt;
        }
        press.key = *key;
        presses.push_back(press);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return presses;
}

void KeysAt(const std::vector<KeyPress>& presses, int nowMs, BYTE* state) {
    for (const KeyPress& p : presses)
        if (nowMs >= p.startMs && nowMs - p.startMs < p.holdMs) state[p.key] = 0x80;
}
