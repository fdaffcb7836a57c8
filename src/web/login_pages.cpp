// Logging in and out of a server that has a users file.

#include "web/page_parts.h"
#include "web/pages.h"
#include "web/web_text.h"

namespace qv::web {
namespace {

// Only a path of this server: never another site. A browser reads a
// backslash as a slash and drops tabs and line breaks from a location, so
// "/\t/host" would lead away as "//host" does.
std::string safeNext(const std::string& next) {
    if (next.empty() || next[0] != '/' || (next.size() > 1 && (next[1] == '/' || next[1] == '\\'))) return "/";
    for (char c : next)
        if ((c >= 0 && c < 0x20) || c == 0x7F || c == '\\') return "/";
    return next;
}

void loginForm(Call& c, int status, const std::string& top) {
    std::string b = top;
    if (c.param("kept") == "1" && top.empty())
        b += message("note", "Your session had ended, so nothing was saved. What you typed is kept: log in and "
                             "the form comes back filled, to be saved from there.");
    b += "<form method=\"post\" action=\"/login\">" + hiddenField("next", safeNext(c.param("next"))) +
                    "<div>" + textInput("Name", "name", c.param("name"), 20) +
                    "</div><div><label for=\"f-password\">Password</label><input type=\"password\" id=\"f-password\" "
                    "name=\"password\" size=\"22\" autocomplete=\"current-password\"></div>"
                    "<div><button type=\"submit\" id=\"login\">Log in</button></div></form>";
    sendPage(c, status, "Log in", b);
}

void loginPage(Call& c) {
    if (c.server.authority().open()) return c.redirect("/");
    // Back to the log-in page after logging in: on to where it led.
    if (c.caller.session) return c.redirect(safeNext(c.param("next")));
    loginForm(c, 200, "");
}

void login(Call& c) {
    if (c.server.authority().open()) return c.redirect("/");
    int wait = 0;
    std::optional<User> u = c.server.authority().check(c.param("name"), c.param("password"), wait);
    if (!u) {
        if (wait > 0) {
            c.res.setHeader("Retry-After", std::to_string(wait));
            return loginForm(c, 429, message("error", "Too many failed log-ins: try again in " + std::to_string(wait) + " s."));
        }
        return loginForm(c, 401, message("error", "Wrong name or password."));
    }
    std::string why;
    std::string token = c.server.authority().beginSession(*u, why);
    if (token.empty()) {
        c.failed(why);
        return loginForm(c, 503, message("error", "The log-in cannot be kept now; the operator is told why."));
    }
    c.res.setHeader("Set-Cookie", "qvsession=" + token + "; Path=/; HttpOnly; SameSite=Strict" +
                                       std::string(c.server.tls() ? "; Secure" : ""));
    // A form kept while nobody was logged in in this browser is theirs now.
    if (std::string kept = c.cookie("qvkept"); !kept.empty() && c.server.keptForms().claim(kept, u->name))
        return c.redirect("/kept");
    c.redirect(safeNext(c.param("next")));
}

void logout(Call& c) {
    // The session ends on every server of the folder; if the store cannot
    // be written, the browser is told so and keeps its cookie.
    if (std::string token = c.cookie("qvsession"); !token.empty()) {
        std::string why;
        if (!c.server.authority().endSession(token, why)) {
            c.failed(why);
            return sendPage(c, 503, "Log out", message("error", "The log-out could not be written; try again."));
        }
    }
    c.res.setHeader("Set-Cookie", "qvsession=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0" +
                                       std::string(c.server.tls() ? "; Secure" : ""));
    c.redirect("/login");
}

}  // namespace

void addLoginPages(std::vector<Route>& routes) {
    routes.insert(routes.end(), {
        {"GET", "/login", Need::Nobody, false, loginPage},
        {"POST", "/login", Need::Nobody, false, login},
        {"POST", "/logout", Need::Viewer, false, logout},
    });
}

}  // namespace qv::web
