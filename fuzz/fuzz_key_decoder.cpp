// Feeds the key decoder what a terminal might send, in pieces, with the
// escape timeout striking between pieces. Besides not crashing: a flush
// leaves nothing pending, every byte fed yields at most a few keys, and
// taking keys empties the queue.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/seeds.h"
#include "fuzz/fuzz_folder.h"
#include "screen/key_decoder.h"

namespace {

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv::fuzz::writeSeedsIfAsked([](const std::string& dir) {
        // Each seed: a byte of piece length, then the piece; no flush.
        const std::vector<std::string> pieces{
            "\x1b[5~", "\x1b[5;5~", "\x1bOP", "\x1b[1~", "\x1b[H", "\x1bOH", "\x1b[27;5;13~",
            "\x1b[13;5u", "\x1bx", "\xc3\xa9", "\xe2\x94\x80", "\x1b[1;5H", "\x1b[[A", "abc\r\n\t\x7f",
            "\x1b", "\x1b[", "\x1b[15;2~", "\x10\x18\x0a"};
        int i = 0;
        for (const std::string& p : pieces) {
            std::string seed = std::string(1, char(p.size())) + p + std::string(1, char(0));
            qv::fuzz::writeFile(dir + "/seed" + std::to_string(i++),
                                reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size());
        }
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    qv::KeyDecoder decoder;
    std::size_t fed = 0, taken = 0;
    while (in.remaining_bytes() > 0) {
        std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 16);
        std::string piece = in.ConsumeBytesAsString(n);
        if (piece.size() % 2) {
            decoder.feed(piece);
        } else {
            for (char c : piece) decoder.feed(std::uint8_t(c));
        }
        fed += piece.size();
        if (in.ConsumeBool()) {
            decoder.flush();
            require(!decoder.pending(), "a flush left a sequence pending");
        }
        int action = in.ConsumeIntegralInRange(0, 3);
        if (action == 0) {
            while (decoder.hasKey()) {
                decoder.takeKey();
                ++taken;
            }
        } else if (action == 1 && in.ConsumeBool()) {
            decoder.reset();
            require(!decoder.hasKey() && !decoder.pending(), "a reset kept something");
        }
    }
    decoder.flush();
    while (decoder.hasKey()) {
        decoder.takeKey();
        require(++taken <= 2 * fed + 2, "more keys than bytes fed");
    }
    return 0;
}
