// The pieces every page is made of: the frame with its menu, forms' hidden
// fields, select lists, and messages. Every value goes through html()
// (web_text.h) on its way into a page; nothing else writes text into one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "web/web_server.h"

namespace qv::web {

// A whole page: title, the menu, the caller's name and role, the body.
std::string framedPage(const Call& c, std::string_view title, std::string_view body);
void sendPage(Call& c, int status, std::string_view title, std::string_view body);

// <input type=hidden name=csrf ...>: every state-changing form carries it.
std::string csrfField(const Call& c);
std::string hiddenField(std::string_view name, std::string_view value);
// A form of one button that posts to `action`, with the CSRF token and the
// version (when one is given).
std::string buttonForm(const Call& c, const std::string& action, const std::string& version, const std::string& id,
                       const std::string& label);

// A labelled text input: label, name, value (UTF-8), width in characters
// (what the field keeps: no more can be typed), and the field at fault to
// mark (aria-invalid, and the focus). A required field is marked so in its
// label and for the browser; a hint is said after the input.
std::string textInput(std::string_view label, std::string_view name, std::string_view value, int width,
                      const std::string& faultField = "", bool required = false, std::string_view hint = "");
// A labelled date input (the browser's date picker; the value as
// 2026-12-13); a value that is not a date is shown as typed in a text
// input instead, so that it is never lost.
std::string dateInput(std::string_view label, std::string_view name, std::string_view value,
                      const std::string& faultField = "", int currentYear = 0);
// A select of `options` (value, shown text); an empty first option when
// `blank` names it.
struct Option {
    std::string value, text;
};
std::string selectInput(std::string_view label, std::string_view name, const std::vector<Option>& options,
                        std::string_view chosen, std::string_view blank = "", const std::string& faultField = "");
std::string message(std::string_view kind, std::string_view text);  // kind: error, note

// The embedded style sheet and keyboard script.
extern const std::string_view kStyleSheet;
extern const std::string_view kKeyScript;

}  // namespace qv::web
