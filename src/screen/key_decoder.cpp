#include "screen/key_decoder.h"

#include <array>
#include <utility>
#include <vector>

#include "base/cp437.h"

namespace qv {
namespace {

constexpr std::uint8_t kEscByte = 0x1B;
constexpr std::size_t kLongestSequence = 32;  // longer ones are garbage

// CSI n ~ (and rxvt's CSI n ^, the same with Ctrl).
constexpr std::pair<int, Key> kTildeKeys[] = {
    {1, kHome}, {2, kIns}, {3, kDel}, {4, kEnd}, {5, kPgUp}, {6, kPgDn}, {7, kHome}, {8, kEnd},
    {11, kF1}, {12, kF1 + 1}, {13, kF1 + 2}, {14, kF1 + 3}, {15, kF1 + 4},
    {17, kF1 + 5}, {18, kF1 + 6}, {19, kF1 + 7}, {20, kF1 + 8}, {21, kF1 + 9},
    {23, kF1 + 10}, {24, kF1 + 11},
};

// The final byte of CSI [1;mod] X and of SS3 X.
constexpr std::pair<char, Key> kLetterKeys[] = {
    {'A', kUp}, {'B', kDown}, {'C', kRight}, {'D', kLeft}, {'H', kHome}, {'F', kEnd},
    {'P', kF1}, {'Q', kF1 + 1}, {'R', kF1 + 2}, {'S', kF1 + 3}, {'Z', kShiftTab},
};

// SS3 keypad keys in application mode.
constexpr std::pair<char, Key> kKeypadKeys[] = {
    {'M', kEnter}, {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'}, {'o', '/'},
    {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'}, {'v', '6'},
    {'w', '7'}, {'x', '8'}, {'y', '9'}, {'X', '='},
};

// Keys that stand for a key some terminals cannot send.
constexpr std::pair<Key, Key> kAlternates[] = {
    {kF2, kCtrlEnter},
    {kCtrl | 'J', kCtrlEnter},
    {kCtrl | 'X', kCtrlEsc},
    {kCtrl | kHome, kCtrlPgUp},
    {kCtrl | kEnd, kCtrlPgDn},
    {kCtrl | 'P', kF10},
};

template <typename K, std::size_t N>
Key lookup(const std::pair<K, Key> (&table)[N], K what) {
    for (const auto& [code, key] : table) {
        if (code == what) return key;
    }
    return kNoKey;
}

Key upperLetter(Key ch) { return ch >= 'a' && ch <= 'z' ? ch - 32 : ch; }

// The key of a byte below 0x80 typed on its own.
Key byteKey(std::uint8_t b) {
    switch (b) {
        case 0x00: return kCtrl | ' ';
        case 0x08:
        case 0x7F: return kBackspace;
        case 0x09: return kTab;
        case 0x0D: return kEnter;
        case kEscByte: return kEsc;
        default: break;
    }
    if (b < 0x1B) return kCtrl | Key('A' + b - 1);
    if (b < 0x20) return kCtrl | Key('\\' + b - 0x1C);
    return b;
}

// Alt on top of a key; Alt with a letter is Alt with the capital letter.
Key withAlt(Key k) { return kAlt | upperLetter(k); }

// The modifier bits of an xterm modifier parameter (1 + Shift 1, Alt 2,
// Ctrl 4). Higher bits (Meta, Super, lock states) are not keys the system
// distinguishes.
Key modifierBits(int param) {
    if (param < 2) return 0;
    int bits = param - 1;
    return ((bits & 1) ? kShift : 0) | ((bits & 2) ? kAlt : 0) | ((bits & 4) ? kCtrl : 0);
}

// A code-page-437 character a person can type, or kUnknownKey.
Key characterKey(char32_t ch) {
    auto byte = unicodeToCp437(ch);
    if (!byte || !isPrintable(*byte)) return kUnknownKey;
    return *byte;
}

// The key of an extended report: a Unicode code and an xterm modifier.
Key extendedKey(long code, int modifierParam) {
    Key mods = modifierBits(modifierParam);
    Key base;
    switch (code) {
        case 8:
        case 127: base = kBackspace; break;
        case 9: base = kTab; break;
        case 13: base = kEnter; break;
        case 27: base = kEsc; break;
        default:
            if (code < 0 || code > 0x10FFFF) return kUnknownKey;
            if (code < 0x20) return byteKey(std::uint8_t(code)) | (mods & kAlt);
            base = characterKey(char32_t(code));
            if (base == kUnknownKey) return kUnknownKey;
            // Shift is already in the character; with Ctrl or Alt a letter
            // names its key by the capital.
            if (mods & (kCtrl | kAlt)) return upperLetter(base) | (mods & ~kShift);
            return (mods & kShift) ? upperLetter(base) : base;
    }
    return base | mods;
}

// The numbers of a CSI parameter string: ';' separates parameters, ':' the
// sub-parameters of one. An empty number is -1.
std::vector<std::vector<long>> parseParameters(std::string_view body) {
    std::vector<std::vector<long>> params(1, std::vector<long>(1, -1));
    for (char c : body) {
        if (c == ';') {
            params.emplace_back(1, -1);
        } else if (c == ':') {
            params.back().push_back(-1);
        } else if (c >= '0' && c <= '9') {
            long& n = params.back().back();
            n = (n < 0 ? 0 : n) * 10 + (c - '0');
            if (n > 0x10FFFF) n = 0x110000;  // keeps garbage from overflowing
        }
    }
    return params;
}

long parameter(const std::vector<std::vector<long>>& params, std::size_t i, long fallback,
               std::size_t sub = 0) {
    if (i >= params.size() || sub >= params[i].size() || params[i][sub] < 0) return fallback;
    return params[i][sub];
}

// seq is everything after ESC [ up to and including the final byte.
// Returns kNoKey for reports that are no key press (key releases).
Key decodeCsi(std::string_view seq) {
    char final = seq.back();
    std::string_view body = seq.substr(0, seq.size() - 1);
    if (!body.empty() && body[0] == '[') {  // Linux console F1-F5: ESC [ [ A..E
        return body.size() == 1 && final >= 'A' && final <= 'E' ? kF1 + (final - 'A') : kUnknownKey;
    }
    for (char c : body) {
        // Private markers and intermediates belong to reports and other
        // sequences, not to keys.
        if (c != ';' && c != ':' && (c < '0' || c > '9')) return kUnknownKey;
    }
    auto params = parseParameters(body);
    int mods = int(parameter(params, 1, 1));
    switch (final) {
        case '~':
        case '^': {
            long n = parameter(params, 0, 1);
            if (n == 27 && final == '~') return extendedKey(parameter(params, 2, -1), mods);
            Key key = lookup(kTildeKeys, int(n));
            if (key == kNoKey) return kUnknownKey;
            return key | modifierBits(mods) | (final == '^' ? kCtrl : 0);
        }
        case 'u': {
            if (parameter(params, 1, 1, 1) == 3) return kNoKey;  // a key release
            return extendedKey(parameter(params, 0, -1), mods);
        }
        default: {
            Key key = lookup(kLetterKeys, final);
            if (key == kNoKey) return kUnknownKey;
            return key | modifierBits(mods);
        }
    }
}

// seq is everything after ESC O: an optional modifier digit and the final.
Key decodeSs3(std::string_view seq) {
    char final = seq.back();
    int mods = seq.size() > 1 ? int(parseParameters(seq.substr(0, seq.size() - 1)).back()[0]) : 1;
    Key key = lookup(kLetterKeys, final);
    if (key == kNoKey) key = lookup(kKeypadKeys, final);
    if (key == kNoKey) return kUnknownKey;
    return key | modifierBits(mods);
}

constexpr std::string_view kPasteStart = "200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";
constexpr char kCannotType = '\x1a';

// The text of a paste's bytes (UTF-8) in code page 437; see pastedText().
std::string pasteText(std::string_view bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size();) {
        auto b = std::uint8_t(bytes[i]);
        if (b < 0x80) {
            ++i;
            if (b == '\r') {
                text += '\n';
                if (i < bytes.size() && bytes[i] == '\n') ++i;  // CR LF is one line break
            } else if (b == '\n' || b == '\t') {
                text += char(b);
            } else {
                text += b < 0x20 || b == 0x7F ? kCannotType : char(b);
            }
            continue;
        }
        int more = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : -1;
        char32_t ch = more == 1 ? b & 0x1F : more == 2 ? b & 0x0F : b & 0x07;
        std::size_t j = i + 1;
        for (int k = 0; k < more && j < bytes.size() && (std::uint8_t(bytes[j]) & 0xC0) == 0x80; ++k, ++j)
            ch = (ch << 6) | (std::uint8_t(bytes[j]) & 0x3F);
        bool whole = more > 0 && j - i == std::size_t(more) + 1;
        constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        bool valid = whole && ch >= kLeast[more] && ch <= 0x10FFFF && !(ch >= 0xD800 && ch <= 0xDFFF);
        Key key = valid ? characterKey(ch) : kUnknownKey;
        text += key == kUnknownKey ? kCannotType : char(key);
        i = whole ? j : i + 1;
    }
    return text;
}

}  // namespace

void KeyDecoder::emit(Key key) {
    if (key == kNoKey) return;
    Key alternate = lookup(kAlternates, key);
    keys_.push_back(alternate != kNoKey ? alternate : key);
}

Key KeyDecoder::takeKey() {
    if (keys_.empty()) return kNoKey;
    Key key = keys_.front();
    keys_.pop_front();
    if (key == kPaste) {
        pasted_ = std::move(pastes_.front());
        pastes_.pop_front();
    }
    return key;
}

void KeyDecoder::pasteByte(std::uint8_t b) {
    if (b == std::uint8_t(kPasteEnd[pasteEndMatched_])) {
        if (++pasteEndMatched_ == kPasteEnd.size()) endPaste();
        return;
    }
    // What looked like the start of the end sequence was text.
    std::string_view text = kPasteEnd.substr(0, pasteEndMatched_);
    pasteEndMatched_ = 0;
    for (char c : text)
        if (paste_.size() < kMaxPaste) paste_ += c;
    if (b == std::uint8_t(kPasteEnd[0])) {
        pasteEndMatched_ = 1;
        return;
    }
    if (paste_.size() < kMaxPaste) paste_ += char(b);
}

void KeyDecoder::endPaste() {
    state_ = State::Ground;
    pasteEndMatched_ = 0;
    pastes_.push_back(pasteText(paste_));
    paste_.clear();
    keys_.push_back(kPaste);
}

void KeyDecoder::feed(std::string_view bytes) {
    for (char c : bytes) feed(std::uint8_t(c));
}

void KeyDecoder::feed(std::uint8_t b) {
    switch (state_) {
        case State::Ground:
            if (b == kEscByte) {
                state_ = State::Escape;
            } else if (b >= 0x80) {
                startUtf8(b, false);
            } else {
                emit(byteKey(b));
            }
            return;

        case State::Escape:
            state_ = State::Ground;
            seq_.clear();
            if (b == '[') {
                state_ = State::Csi;
            } else if (b == 'O') {
                state_ = State::Ss3;
            } else if (b == kEscByte) {
                emit(kEsc);  // the first ESC was Esc; the second starts afresh
                state_ = State::Escape;
            } else if (b >= 0x80) {
                startUtf8(b, true);
            } else {
                emit(withAlt(byteKey(b)));
            }
            return;

        case State::Csi:
            if (seq_.empty() && b == '[') {  // Linux console function key
                seq_ += char(b);
                return;
            }
            if (b >= 0x40 && b <= 0x7E) {
                seq_ += char(b);
                state_ = State::Ground;
                if (seq_ == kPasteEnd.substr(2)) return;  // the end of a paste never begun
                if (seq_ == kPasteStart) {
                    state_ = State::Paste;
                    paste_.clear();
                    pasteEndMatched_ = 0;
                    return;
                }
                emit(decodeCsi(seq_));
                return;
            }
            if (b >= 0x20 && b <= 0x3F && seq_.size() < kLongestSequence) {
                seq_ += char(b);
                return;
            }
            // Not part of a sequence: what came so far was no key; the byte
            // starts anew.
            flush();
            feed(b);
            return;

        case State::Ss3:
            if (((b >= '0' && b <= '9') || b == ';') && seq_.size() < 4) {
                seq_ += char(b);
                return;
            }
            if (b >= 0x40 && b <= 0x7E) {
                seq_ += char(b);
                state_ = State::Ground;
                emit(decodeSs3(seq_));
                return;
            }
            flush();
            feed(b);
            return;

        case State::Utf8:
            if ((b & 0xC0) != 0x80) {
                flush();
                feed(b);
                return;
            }
            codePoint_ = (codePoint_ << 6) | (b & 0x3F);
            if (--utf8Left_ == 0) finishUtf8();
            return;

        case State::Paste:
            pasteByte(b);
            return;
    }
}

void KeyDecoder::startUtf8(std::uint8_t b, bool alt) {
    utf8Alt_ = alt;
    if (b >= 0xC2 && b <= 0xDF) {
        utf8Left_ = 1, codePoint_ = b & 0x1F, minCodePoint_ = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        utf8Left_ = 2, codePoint_ = b & 0x0F, minCodePoint_ = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        utf8Left_ = 3, codePoint_ = b & 0x07, minCodePoint_ = 0x10000;
    } else {
        emit(kUnknownKey);  // a continuation byte or a lead byte UTF-8 never uses
        return;
    }
    state_ = State::Utf8;
}

void KeyDecoder::finishUtf8() {
    state_ = State::Ground;
    bool valid = codePoint_ >= minCodePoint_ && codePoint_ <= 0x10FFFF &&
                 !(codePoint_ >= 0xD800 && codePoint_ <= 0xDFFF);
    Key key = valid ? characterKey(codePoint_) : kUnknownKey;
    emit(utf8Alt_ && key != kUnknownKey ? withAlt(key) : key);
}

void KeyDecoder::flush() {
    State was = state_;
    state_ = State::Ground;
    switch (was) {
        case State::Ground: return;
        case State::Escape: emit(kEsc); return;
        case State::Csi: emit(seq_.empty() ? withAlt('[') : kUnknownKey); return;
        case State::Ss3: emit(seq_.empty() ? withAlt('O') : kUnknownKey); return;
        case State::Utf8: emit(kUnknownKey); return;
        case State::Paste:  // its end never came: what came is the paste
            for (char c : kPasteEnd.substr(0, pasteEndMatched_))
                if (paste_.size() < kMaxPaste) paste_ += c;
            state_ = State::Paste;
            endPaste();
            return;
    }
}

void KeyDecoder::reset() {
    state_ = State::Ground;
    seq_.clear();
    keys_.clear();
    paste_.clear();
    pasteEndMatched_ = 0;
    pastes_.clear();
}

}  // namespace qv
