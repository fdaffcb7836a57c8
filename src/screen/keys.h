// Key codes. A key is one int: a printable character is its code-page-437
// byte (32-255); the named keys have codes from 0x100 up; Ctrl, Shift and Alt
// are bits on top. Ctrl with a letter is kCtrl | the upper-case letter, Alt
// with a letter kAlt | the upper-case letter. Codes order so that alert
// ranges ("F1 to F10") are plain intervals.
#pragma once

#include <cstdint>
#include <string>

#include "base/cp437.h"

namespace qv {

using Key = std::int32_t;

inline constexpr Key kNoKey = 0;

// Named keys.
inline constexpr Key kEsc = 0x100;
inline constexpr Key kEnter = 0x101;
inline constexpr Key kTab = 0x102;
inline constexpr Key kBackspace = 0x103;
inline constexpr Key kUp = 0x110;
inline constexpr Key kDown = 0x111;
inline constexpr Key kLeft = 0x112;
inline constexpr Key kRight = 0x113;
inline constexpr Key kPgUp = 0x114;
inline constexpr Key kPgDn = 0x115;
inline constexpr Key kHome = 0x116;
inline constexpr Key kEnd = 0x117;
inline constexpr Key kIns = 0x118;
inline constexpr Key kDel = 0x119;
inline constexpr Key kF1 = 0x121;  // kF1 + n - 1 is Fn, up to F12
inline constexpr Key kF2 = 0x122;
inline constexpr Key kF8 = 0x128;
inline constexpr Key kF9 = 0x129;
inline constexpr Key kF10 = 0x12A;
inline constexpr Key kF12 = 0x12C;
// A key or typed character the system has no code for: a character outside
// code page 437, an unrecognised escape sequence. No field takes it, so it
// beeps.
inline constexpr Key kUnknownKey = 0x1FF;
// A block of text the terminal marked as pasted. It is no key: the screen
// hands its text to the field being edited and nowhere else.
inline constexpr Key kPaste = 0x1FE;

// Modifier bits.
inline constexpr Key kCtrl = 0x1000;
inline constexpr Key kShift = 0x2000;
inline constexpr Key kAlt = 0x4000;
inline constexpr Key kModifiers = kCtrl | kShift | kAlt;

// The keys the system names with a modifier.
inline constexpr Key kCtrlEnter = kCtrl | kEnter;
inline constexpr Key kCtrlEsc = kCtrl | kEsc;
inline constexpr Key kCtrlPgUp = kCtrl | kPgUp;
inline constexpr Key kCtrlPgDn = kCtrl | kPgDn;
inline constexpr Key kShiftTab = kShift | kTab;
inline constexpr Key kCtrlQ = kCtrl | 'Q';

constexpr Key ctrl(char letter) { return kCtrl | Key(letter >= 'a' && letter <= 'z' ? letter - 32 : letter); }
constexpr Key alt(char letter) { return kAlt | Key(letter >= 'a' && letter <= 'z' ? letter - 32 : letter); }

// A printable key: a code-page-437 character without modifiers.
constexpr bool isPrintable(Key k) { return k >= 0 && k <= 255 && isTypable(std::uint8_t(k)); }

// The character part of a key, upper-cased (Alt-z and z both give 'Z'); 0
// for keys without one.
constexpr int keyCharacter(Key k) {
    Key base = k & ~(kAlt | kShift);
    if (base < 32 || base > 255) return 0;
    return base >= 'a' && base <= 'z' ? base - 32 : base;
}

// A readable name for messages and test failures ("Ctrl-Enter", "F1", "a").
std::string keyName(Key k);

}  // namespace qv
