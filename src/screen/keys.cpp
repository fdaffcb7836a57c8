/*
 * Builds readable key names: keyName writes the modifier prefixes in the order Ctrl, Alt, Shift,
 * then baseName names the bare key from the table, as Fn, as Space, or as its code-page-437
 * character in UTF-8.
 */
#include "screen/keys.h"

#include <cstdio>
#include <utility>

#include "base/cp437.h"

namespace qv {
namespace {

constexpr std::pair<Key, const char*> kNames[] = {
    {kEsc, "Esc"},     {kEnter, "Enter"}, {kTab, "Tab"},     {kBackspace, "Backspace"},
    {kUp, "Up"},       {kDown, "Down"},   {kLeft, "Left"},   {kRight, "Right"},
    {kPgUp, "PgUp"},   {kPgDn, "PgDn"},   {kHome, "Home"},   {kEnd, "End"},
    {kIns, "Ins"},     {kDel, "Del"},     {kUnknownKey, "Unknown"}, {kPaste, "Paste"},
};

// The name of a key without its modifiers.
std::string baseName(Key base) {
    for (const auto& [key, name] : kNames) {
        if (key == base) return name;
    }
    // kF1 + n - 1 is Fn, so 0x12A gives "F10".
    if (base >= kF1 && base <= kF12) return "F" + std::to_string(base - kF1 + 1);
    if (base == ' ') return "Space";
    if (base > ' ' && base <= 0xFF) {
        std::string text;
        appendUtf8(text, cp437ToUnicode(std::uint8_t(base)));
        return text;
    }
    // Anything else, such as a control byte or the unnamed code 0x11A, prints as hex: "Key-11A".
    char hex[16];
    std::snprintf(hex, sizeof hex, "Key-%X", unsigned(base));
    return hex;
}

}  // namespace

std::string keyName(Key k) {
    if (k == kNoKey) return "none";
    std::string name;
    if (k & kCtrl) name += "Ctrl-";
    if (k & kAlt) name += "Alt-";
    if (k & kShift) name += "Shift-";
    return name + baseName(k & ~kModifiers);
}

}  // namespace qv
