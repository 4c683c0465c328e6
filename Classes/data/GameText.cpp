/*
 * Looks up on-screen texts by id in the catalogue of the current language and fills in their "{n}"
 * marks. The language is one atomic value that setLanguage stores and the short form of text reads
 * on each call, so a switch affects later lookups while strings already handed out stay as they
 * were. The remaining functions map languages to and from codes, picture folders and locale names.
 */
#include "data/GameText.h"

#include <atomic>
#include <cctype>

#include "data/GameTextCatalogue.h"

namespace {

std::atomic<Language> g_language{Language::Chinese};

const GameTextCatalogue& catalogueOf(Language language) {
    return language == Language::English ? kEnglishTexts : kChineseTexts;
}

std::string lowered(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // std::tolower is undefined for negative values, which a plain char may hold for UTF-8
        // bytes, hence the cast.
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

}  // namespace

namespace gametext {

const char* text(TextId id, Language language) {
    const GameTextCatalogue& catalogue = catalogueOf(language);
    for (std::size_t i = 0; i < catalogue.count; ++i) {
        if (catalogue.entries[i].id == id) {
            return catalogue.entries[i].text;
        }
    }
    // A text missing from English still says something.
    return language == Language::English ? text(id, Language::Chinese) : "";
}

const char* text(TextId id) {
    return text(id, language());
}

std::string format(TextId id, long long n) {
    return format(id, std::to_string(n));
}

std::string format(TextId id, const std::string& value) {
    std::string out = text(id);
    // The search resumes after the inserted value, so a value that itself contains "{n}" is not
    // expanded again and the loop ends.
    for (std::size_t at = out.find("{n}"); at != std::string::npos;
         at = out.find("{n}", at + value.size())) {
        out.replace(at, 3, value);
    }
    return out;
}

Language language() {
    return g_language.load();
}

void setLanguage(Language language) {
    g_language.store(language);
}

const char* code(Language language) {
    return language == Language::English ? "en" : "zh";
}

const char* pictureFolder(Language language) {
    return language == Language::English ? "en" : "";
}

std::optional<Language> parseLanguage(const std::string& code) {
    const std::string c = lowered(code);
    if (c == "zh") {
        return Language::Chinese;
    }
    if (c == "en") {
        return Language::English;
    }
    return std::nullopt;
}

Language languageOfLocale(const std::string& locale) {
    const std::string l = lowered(locale);
    // rfind with position 0 tests for a prefix: "C.UTF-8" and "zh_TW" give Chinese, while "ca_ES"
    // gives English.
    if (l.empty() || l == "c" || l == "posix" || l.rfind("c.", 0) == 0 || l.rfind("zh", 0) == 0) {
        return Language::Chinese;
    }
    return Language::English;
}

}  // namespace gametext
