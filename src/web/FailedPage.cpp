/*
 * Builds the HTML shown in place of a page that did not load, as one string with style and script
 * inline. Both variants share the head; the one for an address adds a text, a reload link and a
 * key handler. The address lands in an attribute and in a script, and each place needs its own
 * escaping.
 */
#include "web/FailedPage.h"
#include <nlohmann/json.hpp>
#include "texts/Texts.h"

namespace quillora {

namespace {

// Fit for element text and for quoted attributes. Each character is looked at once, so the "&" of
// an inserted entity is not escaped again: "<" gives "&lt;", not "&amp;lt;".
std::string escapedHtml(const std::string& text) {
    std::string result;
    for (char c : text) {
        switch (c) {
        case '&': result += "&amp;"; break;
        case '<': result += "&lt;"; break;
        case '>': result += "&gt;"; break;
        case '"': result += "&quot;"; break;
        case '\'': result += "&#39;"; break;
        default: result += c;
        }
    }
    return result;
}

// A JSON string is a script string; "<" is escaped so that it cannot close the script element.
std::string scriptString(const std::string& text) {
    // dump() supplies the surrounding quotes, so the caller adds none. It throws on text that is
    // not valid UTF-8.
    std::string result;
    for (char c : nlohmann::json(text).dump()) {
        if (c == '<') result += "\\u003c";
        else result += c;
    }
    return result;
}

const char* pageStyle =
    "body{font:15px sans-serif;color:#333;background:#f4f4f4;margin:0;display:flex;align-items:center;"
    "justify-content:center;height:100vh}main{max-width:32em;padding:2em;text-align:center}"
    "a{display:inline-block;margin-top:1em;padding:.5em 1.5em;border-radius:4px;background:#2a6ebb;"
    "color:#fff;text-decoration:none}";

// Leaves the html element open: the caller appends the body and the closing tag.
std::string pageHead() {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + escapedHtml(Texts::get("page.failedTitle")) +
           "</title><style>" + pageStyle + "</style></head>";
}

} // namespace

std::string displayFailedPage() {
    return pageHead() + "<body><main><h1>" + escapedHtml(Texts::get("page.failedTitle")) + "</h1></main></body></html>";
}

std::string failedPage(const Url& address) {
    // Kept unescaped here: entities are not decoded inside a script element, so escapedHtml there
    // would change an address such as "/?a=1&b=2".
    const std::string target = address.string();
    return pageHead() + "<body><main><h1>" + escapedHtml(Texts::get("page.failedTitle")) + "</h1><p>" +
           escapedHtml(Texts::get("page.failedText")) + "</p><a id=\"reload\" href=\"" + escapedHtml(target) + "\">" +
           escapedHtml(Texts::get("page.reload")) + "</a></main><script>"
           "addEventListener('keydown',function(e){"
           "if(e.key==='F5'||((e.ctrlKey||e.metaKey)&&(e.key==='r'||e.key==='R'))){e.preventDefault();location.href=" +
           scriptString(target) + ";}});"
           "</script></body></html>";
}

} // namespace quillora
