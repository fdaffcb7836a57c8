/*
 * Turns a problem record into what the web layer sends, and turns what it receives back into
 * entries. versionOf hashes every byte of a record image with XXH3-128 and hex-encodes the result.
 * isVersionOf also accepts the 16-byte unkeyed BLAKE2b digest of the same bytes. memoText joins
 * the memo lines, and problemJson parses problemText's output. Entries come from a JSON body or
 * from form parameters, keyed by field name; in a body, only the names that the log table's rules
 * list are taken.
 */
#include "web/problem_fields.h"

#include <sodium.h>
#include <xxhash.h>

#include "base/picture.h"
#include "web/json_parts.h"
#include "web/json_text.h"
#include "web/web_text.h"

namespace qv::web {
namespace {

using json = Json;

}  // namespace

std::string versionOf(const data::RecordImage& image) {
    XXH128_canonical_t digest;
    // The canonical form fixes the byte order, so 16 bytes give the same 32 hex digits on any
    // machine.
    XXH128_canonicalFromHash(&digest, XXH3_128bits(image.data(), image.size()));
    return hex(std::string_view(reinterpret_cast<const char*>(digest.digest), sizeof digest.digest));
}

bool isVersionOf(const data::RecordImage& image, std::string_view version) {
    // Both accepted forms are 16 bytes in hex, so any other length is refused before either hash
    // is computed.
    if (version.size() != 32) return false;
    if (version == versionOf(image)) return true;
    unsigned char earlier[16];
    crypto_generichash(earlier, sizeof earlier, image.data(), image.size(), nullptr, 0);
    return version == hex(std::string_view(reinterpret_cast<const char*>(earlier), sizeof earlier));
}

std::string memoText(const data::QVLRecord& rec) {
    std::size_t last = 0;
    for (std::size_t i = 0; i < rec.ProblemLine.size(); ++i)
        if (!rec.ProblemLine[i].blank()) last = i + 1;
    std::string out;
    for (std::size_t i = 0; i < last; ++i) {
        // A separator goes before every line except the first, so the text never ends in "\n".
        if (i) out += '\n';
        out += shownText(rec.ProblemLine[i].view());
    }
    return out;
}

json problemJson(const data::QVLRecord& r, const std::string& version) {
    // The JSON is parsed from problemText, so both forms carry the same fields and values.
    return json::parse(problemText(r, version));
}

bool entriesFromJson(const json& body, Entries& out, FieldError& err) {
    if (!body.is_object()) return refuse(err, "body", "must be a JSON object");
    // Body keys that no log rule names are ignored. Names missing from the body leave `out`
    // unchanged for that field.
    for (const problems::FieldRule& rule : problems::rulesOf(problems::Table::Log)) {
        const std::string_view name = rule.name;
        auto it = body.find(std::string(name));
        if (it == body.end()) continue;
        const json& v = *it;
        std::string s;
        // A null value stores an empty entry, which differs from an absent key, which stores
        // nothing.
        if (v.is_null()) {
        } else if (v.is_string()) {
            s = v.get<std::string>();
        } else if (v.is_number_integer()) {
            // An integer becomes decimal text, e.g. 1200 gives "1200". Floats and booleans fall
            // through to the wrong-type refusal.
            s = std::to_string(v.get<std::int64_t>());
        } else if (name == "text" && v.is_array()) {
            for (std::size_t i = 0; i < v.size(); ++i) {
                if (!v[i].is_string()) return refuse(err, name, "lines must be strings");
                if (i) s += '\n';
                s += v[i].get<std::string>();
            }
        } else {
            // Refusing returns at once, so `out` may already hold entries from fields read before
            // this one.
            return refuse(err, name, "has a value of the wrong type");
        }
        out[std::string(name)] = s;
    }
    return true;
}

bool entriesFromBody(std::string_view body, Entries& out, FieldError& err) {
    // Parsing with no callback and without exceptions turns invalid input into a discarded value
    // instead of a throw.
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded()) return refuse(err, "body", "not JSON");
    return entriesFromJson(j, out, err);
}

Entries entriesFromParams(const std::multimap<std::string, std::string>& params,
                          std::span<const std::string_view> names) {
    Entries e;
    for (std::string_view n : names)
        if (auto it = params.lower_bound(std::string(n)); it != params.end() && it->first == n)
            e[std::string(n)] = it->second;
    return e;
}

}  // namespace qv::web
