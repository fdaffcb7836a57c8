#include "web/kept_forms.h"

#include <sodium.h>

#include <regex>

#include "web/web_text.h"

namespace qv::web {

bool keptPath(const std::string& path) {
    static const std::regex kPaths(R"(/report|/problems/\d{1,9})");
    return std::regex_match(path, kPaths);
}

void KeptForms::dropOld(std::chrono::steady_clock::time_point now) {
    for (auto it = forms_.begin(); it != forms_.end();) it = it->second.until < now ? forms_.erase(it) : std::next(it);
}

std::string KeptForms::keep(const std::string& path, const Params& params) {
    const auto now = std::chrono::steady_clock::now();
    unsigned char bytes[24];
    randombytes_buf(bytes, sizeof bytes);
    std::string token = hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
    KeptForm f{path, params, "", now + kLifetime};
    f.params.erase("csrf");
    std::lock_guard lock(mutex_);
    dropOld(now);
    if (forms_.size() >= kMost) return "";
    forms_.emplace(token, std::move(f));
    return token;
}

bool KeptForms::claim(const std::string& token, const std::string& user) {
    std::lock_guard lock(mutex_);
    dropOld(std::chrono::steady_clock::now());
    auto it = forms_.find(token);
    if (it == forms_.end() || (!it->second.user.empty() && it->second.user != user)) return false;
    it->second.user = user;
    return true;
}

std::optional<KeptForm> KeptForms::take(const std::string& token, const std::string& user) {
    std::lock_guard lock(mutex_);
    dropOld(std::chrono::steady_clock::now());
    auto it = forms_.find(token);
    if (it == forms_.end() || it->second.user.empty() || it->second.user != user) return std::nullopt;
    KeptForm f = std::move(it->second);
    forms_.erase(it);
    return f;
}

}  // namespace qv::web
