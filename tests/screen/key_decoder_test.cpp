#include "screen/key_decoder.h"
#include "screen/key_input.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace qv {
namespace {

std::vector<Key> drain(KeyDecoder& decoder) {
    std::vector<Key> keys;
    while (decoder.hasKey()) keys.push_back(decoder.takeKey());
    return keys;
}

std::string names(const std::vector<Key>& keys) {
    std::string text;
    for (Key k : keys) text += (text.empty() ? "" : " ") + keyName(k);
    return text;
}

struct Case {
    std::string_view bytes;
    std::vector<Key> keys;  // after the bytes and a timeout
};

// Every case is fed whole and byte by byte; a sequence left unfinished is
// then finished as if the Esc timeout had passed.
void expectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        KeyDecoder whole;
        whole.feed(c.bytes);
        whole.flush();
        EXPECT_EQ(names(drain(whole)), names(c.keys)) << "bytes: " << testing::PrintToString(std::string(c.bytes));

        KeyDecoder split;
        std::vector<Key> keys;
        for (char b : c.bytes) {
            split.feed(std::uint8_t(b));
            for (Key k : drain(split)) keys.push_back(k);
        }
        split.flush();
        for (Key k : drain(split)) keys.push_back(k);
        EXPECT_EQ(names(keys), names(c.keys)) << "byte by byte: " << testing::PrintToString(std::string(c.bytes));
    }
}

TEST(KeyDecoder, OrdinaryCursorEditingAndFunctionKeys) {
    expectCases({
        {"\033[A", {kUp}},     {"\033[B", {kDown}},   {"\033[C", {kRight}},  {"\033[D", {kLeft}},
        {"\033OA", {kUp}},     {"\033OD", {kLeft}},
        {"\033[5~", {kPgUp}},  {"\033[6~", {kPgDn}},
        {"\033[5;5~", {kCtrlPgUp}}, {"\033[6;5~", {kCtrlPgDn}},
        {"\033[1~", {kHome}},  {"\033[H", {kHome}},   {"\033OH", {kHome}},   {"\033[7~", {kHome}},
        {"\033[4~", {kEnd}},   {"\033[F", {kEnd}},    {"\033OF", {kEnd}},    {"\033[8~", {kEnd}},
        {"\033[2~", {kIns}},   {"\033[3~", {kDel}},
        {"\033OP", {kF1}},     {"\033[11~", {kF1}},   {"\033[[A", {kF1}},
        {"\033OR", {kF1 + 2}}, {"\033OS", {kF1 + 3}}, {"\033[15~", {kF1 + 4}}, {"\033[[E", {kF1 + 4}},
        {"\033[17~", {kF1 + 5}}, {"\033[19~", {kF8}}, {"\033[20~", {kF9}},   {"\033[21~", {kF10}},
        {"\033[23~", {kF1 + 10}}, {"\033[24~", {kF12}},
        {"\033[Z", {kShiftTab}},
        {"\033[1;2P", {kShift | kF1}}, {"\033O5P", {kCtrl | kF1}}, {"\033[1;3A", {kAlt | kUp}},
        {"\033[3;5~", {kCtrl | kDel}}, {"\033[5^", {kCtrlPgUp}},
        {"a\033[Bb\r", {'a', kDown, 'b', kEnter}},
    });
}

TEST(KeyDecoder, ExtendedForms) {
    expectCases({
        // xterm modifyOtherKeys
        {"\033[27;5;13~", {kCtrlEnter}},
        {"\033[27;5;27~", {kCtrlEsc}},
        {"\033[27;3;100~", {alt('d')}},
        {"\033[27;7;100~", {kCtrl | alt('d')}},
        {"\033[27;5;97~", {ctrl('a')}},
        {"\033[27;6;65~", {ctrl('a')}},
        {"\033[27;2;9~", {kShiftTab}},
        {"\033[27;2;13~", {kShift | kEnter}},
        {"\033[27;5;49~", {kCtrl | '1'}},
        {"\033[27;2;97~", {'A'}},
        // CSI u
        {"\033[13;5u", {kCtrlEnter}},
        {"\033[27;5u", {kCtrlEsc}},
        {"\033[27u", {kEsc}},
        {"\033[13u", {kEnter}},
        {"\033[127u", {kBackspace}},
        {"\033[100;3u", {alt('d')}},
        {"\033[97;6u", {ctrl('a')}},
        {"\033[9;2u", {kShiftTab}},
        {"\033[233u", {0x82}},
        {"\033[13;5:1u", {kCtrlEnter}},
        {"\033[13;5:3u", {}},  // a key release is no key
        {"\033[8364u", {kUnknownKey}},
        {"\033[57399u", {kUnknownKey}},
    });
}

TEST(KeyDecoder, AlternatesStandForTheirKeys) {
    expectCases({
        {"\033OQ", {kCtrlEnter}},        // F2
        {"\033[12~", {kCtrlEnter}},      // F2
        {"\n", {kCtrlEnter}},            // Ctrl-J
        {"\033[106;5u", {kCtrlEnter}},   // Ctrl-J reported in full
        {"\x18", {kCtrlEsc}},            // Ctrl-X
        {"\033[1;5H", {kCtrlPgUp}},      // Ctrl-Home
        {"\033[1;5F", {kCtrlPgDn}},      // Ctrl-End
        {"\033[7^", {kCtrlPgUp}},        // rxvt Ctrl-Home
        {"\x10", {kF10}},                // Ctrl-P
        // The alternates are exact: with other modifiers they are themselves.
        {"\033[1;2Q", {kShift | kF2}},
        {"\033\n", {kAlt | ctrl('j')}},
    });
}

TEST(KeyDecoder, ControlBytesAndAltPrefix) {
    expectCases({
        {"\r", {kEnter}},          {"\t", {kTab}},          {"\x7f", {kBackspace}},
        {"\x08", {kBackspace}},    {"\x01", {ctrl('a')}},   {"\x03", {ctrl('c')}},
        {"\x11", {kCtrlQ}},        {"\x13", {ctrl('s')}},   {"\x1a", {ctrl('z')}},
        {"\x1c", {kCtrl | '\\'}},  {"\x1f", {kCtrl | '_'}},
        {"\033d", {alt('d')}},     {"\033D", {alt('d')}},   {"\0337", {kAlt | '7'}},
        {"\033\r", {kAlt | kEnter}}, {"\033\x7f", {kAlt | kBackspace}},
        {"\033\xc3\xa9", {kAlt | 0x82}},
    });
}

TEST(KeyDecoder, TextBecomesCodePage437) {
    expectCases({
        {"Az ~", {'A', 'z', ' ', '~'}},
        {"\xc3\xa9", {0x82}},                 // é
        {"\xc3\x9c", {0x9A}},                 // Ü
        {"\xe2\x95\x94", {0xC9}},             // ╔
        {"\xc2\xa0", {0xFF}},                 // no-break space
        {"\xe2\x82\xac", {kUnknownKey}},      // € is not in the code page
        {"\xf0\x9f\x98\x80", {kUnknownKey}},  // an emoji
        {"\xe2\x98\xba", {kUnknownKey}},      // ☺ is a glyph of a control byte
        {"\xff", {kUnknownKey}},
        {"\xc0\xaf", {kUnknownKey, kUnknownKey}},  // overlong
        {"\xed\xa0\x80", {kUnknownKey}},           // a surrogate
        {"\xc3" "a", {kUnknownKey, 'a'}},          // cut short
    });
}

TEST(KeyDecoder, UnfinishedSequencesAfterTheTimeout) {
    expectCases({
        {"\033", {kEsc}},
        {"\033\033", {kEsc, kEsc}},
        {"\033\033[A", {kEsc, kUp}},
        {"\033[", {alt('[')}},
        {"\033O", {alt('o')}},
        {"\033[5", {kUnknownKey}},
        {"\xe2\x95", {kUnknownKey}},
        {"\033[?1;2c", {kUnknownKey}},   // a terminal report, no key
        {"\033[99~", {kUnknownKey}},
        {"\033[5\r", {kUnknownKey, kEnter}},
    });
}

TEST(KeyDecoder, WaitsForTheRestOfASplitSequence) {
    KeyDecoder decoder;
    decoder.feed("\033[5");
    EXPECT_TRUE(decoder.pending());
    EXPECT_FALSE(decoder.hasKey());
    decoder.feed(";5~\xe2\x95");
    EXPECT_EQ(decoder.takeKey(), kCtrlPgUp);
    EXPECT_TRUE(decoder.pending());
    decoder.feed("\x94");
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(decoder.takeKey(), 0xC9);
    EXPECT_EQ(decoder.takeKey(), kNoKey);
}

TEST(KeyDecoder, EscThenKeyAfterTheTimeoutAreTwoKeys) {
    KeyDecoder decoder;
    decoder.feed("\033");
    EXPECT_FALSE(decoder.hasKey());
    decoder.flush();
    decoder.feed("d");
    EXPECT_EQ(names(drain(decoder)), "Esc d");

    decoder.feed("\033");
    decoder.reset();
    EXPECT_FALSE(decoder.pending());
    decoder.feed("d");
    EXPECT_EQ(names(drain(decoder)), "d");
}

// A paste is one key whatever it holds; its text is in code page 437 with
// '\n' for line breaks and \x1a for what cannot be typed. Each case's reads
// come one after the other; a paste left unterminated is finished by flush.
TEST(KeyDecoder, BracketedPastes) {
    const std::string big(KeyDecoder::kMaxPaste + 100, 'a');
    const struct {
        std::vector<std::string> reads;
        std::string keys;
        std::vector<std::string> texts;
    } cases[] = {
        {{"\033[200~hello world\033[201~"}, "Paste", {"hello world"}},
        // Split across reads anywhere, even inside the start and end marks.
        {{"x\033[20", "0~two\r\nli", "nes\r\033[2", "01", "~y"}, "x Paste y", {"two\nlines\n"}},
        // Escape sequences and control bytes inside are text, never keys.
        {{"\033[200~a\033[Ab\033[201\033[201~\r"}, "Paste Enter", {"a\x1a[Ab\x1a[201"}},
        {{"\033[200~\033\033[200~\x03\t\033[201~"}, "Paste", {"\x1a\x1a[200~\x1a\t"}},
        // UTF-8 mapped to code page 437; what it lacks, and bad UTF-8, refused.
        {{"\033[200~caf\xc3\xa9 \xe2\x82\xac \xff\xc3(\n\033[201~"}, "Paste", {"caf\x82 \x1a \x1a\x1a(\n"}},
        // Two pastes in one read keep their own texts.
        {{"\033[200~one\033[201~\033[200~\033[201~"}, "Paste Paste", {"one", ""}},
        // An end without a start is no key.
        {{"\033[201~z"}, "z", {}},
        // Unterminated: the paste ends at the flush with what came, a part
        // of an end mark included; keys after it decode as keys.
        {{"\033[200~abc\033[20"}, "Paste", {"abc\x1a[20"}},
        // A paste larger than the limit keeps the limit's worth.
        {{"\033[200~" + big + "\033[201~"}, "Paste", {std::string(KeyDecoder::kMaxPaste, 'a')}},
    };
    for (const auto& c : cases) {
        KeyDecoder decoder;
        std::vector<Key> keys;
        std::vector<std::string> texts;
        auto take = [&] {
            while (decoder.hasKey()) {
                keys.push_back(decoder.takeKey());
                if (keys.back() == kPaste) texts.push_back(decoder.pastedText());
            }
        };
        for (const std::string& read : c.reads) {
            decoder.feed(read);
            take();
        }
        EXPECT_EQ(decoder.waitLimit(), decoder.pending() ? KeyDecoder::kPasteTimeout : KeyDecoder::kEscTimeout);
        decoder.flush();
        take();
        std::string shown = c.reads.front().substr(0, 40);
        EXPECT_EQ(names(keys), c.keys) << ::testing::PrintToString(shown);
        EXPECT_EQ(texts, c.texts) << ::testing::PrintToString(shown);
        decoder.feed("\033[B");
        EXPECT_EQ(names(drain(decoder)), "Down");
    }
}

// Keys read but not yet handed out: a burst ending in a lone ESC holds that
// Esc from the moment it is read, before its timeout has made it a key.
TEST(KeyInput, ABurstEndingInEscHoldsTheEsc) {
    KeyInput input;
    const auto t0 = KeyInput::Clock::time_point{} + std::chrono::seconds(1);
    input.feed("\rx\033", t0);
    EXPECT_EQ(input.take(), kEnter);
    EXPECT_EQ(input.take(), Key('x'));
    EXPECT_FALSE(input.hasKey());
    EXPECT_TRUE(input.holding());
    EXPECT_EQ(input.waitMs(t0), int(KeyDecoder::kEscTimeout.count()));
    input.expire(t0 + KeyDecoder::kEscTimeout / 2);
    EXPECT_FALSE(input.hasKey());
    input.expire(t0 + KeyDecoder::kEscTimeout);
    EXPECT_EQ(input.take(), kEsc);
    EXPECT_FALSE(input.holding());
    EXPECT_EQ(input.waitMs(t0), -1);

    // A paste still coming is held too, and waits longer than an Esc.
    input.feed("\033[200~abc", t0);
    EXPECT_TRUE(input.holding());
    input.expire(t0 + KeyDecoder::kEscTimeout);
    EXPECT_FALSE(input.hasKey());
    input.feed("\033[201~", t0 + KeyDecoder::kPasteTimeout / 2);
    EXPECT_EQ(input.take(), kPaste);
    EXPECT_EQ(input.pastedText(), "abc");
}

TEST(KeyName, NamesKeysAsMessagesShowThem) {
    const std::pair<Key, const char*> cases[] = {
        {kCtrlEnter, "Ctrl-Enter"}, {kF10, "F10"},       {kF12, "F12"},          {'a', "a"},
        {' ', "Space"},             {0x82, "é"},         {0xC9, "╔"},            {alt('d'), "Alt-D"},
        {kShiftTab, "Shift-Tab"},   {kCtrlPgDn, "Ctrl-PgDn"}, {ctrl('q'), "Ctrl-Q"}, {kUnknownKey, "Unknown"},
        {kNoKey, "none"},           {kCtrl | kAlt | kDel, "Ctrl-Alt-Del"},
    };
    for (const auto& [key, name] : cases) EXPECT_EQ(keyName(key), name);
}

}  // namespace
}  // namespace qv
