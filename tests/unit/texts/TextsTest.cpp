#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include "texts/Texts.h"

namespace quillora {
namespace {

struct Row {
    const char* key;
    const char* german;
    const char* english;
};

// Written out independently of the source, so a typo on either side shows up.
const std::vector<Row> expected = {
    {"menu.open", "Quillora öffnen", "Open Quillora"},
    {"menu.display", "Patientenanzeige öffnen", "Open patient display"},
    {"display.title", "Patientenanzeige", "Patient display"},
    {"call.title", "Support-Anruf \u00b7 Quillora", "Support call \u00b7 Quillora"},
    {"menu.check", "Nach Updates suchen", "Check for updates"},
    {"menu.install", "Update auf {0} installieren", "Install update {0}"},
    {"menu.quit", "Beenden", "Quit"},
    {"menu.edit", "Bearbeiten", "Edit"},
    {"menu.undo", "Rückgängig", "Undo"},
    {"menu.redo", "Wiederholen", "Redo"},
    {"menu.cut", "Ausschneiden", "Cut"},
    {"menu.copy", "Kopieren", "Copy"},
    {"menu.paste", "Einfügen", "Paste"},
    {"menu.selectAll", "Alles auswählen", "Select All"},
    {"update.noneTitle", "Kein Update gefunden", "No update found"},
    {"update.noneText", "Installiert ist Version {0}.", "Installed version: {0}."},
    {"update.availableTitle", "Quillora {0} ist verfügbar", "Quillora {0} is available"},
    {"update.availableText", "Installiert ist {0}. Die Quillora startet dafür kurz neu.",
     "Installed: {0}. The Quillora restarts briefly."},
    {"update.install", "Installieren", "Install"},
    {"update.later", "Später", "Later"},
    {"update.failedTitle", "Update fehlgeschlagen", "Update failed"},
    {"update.rolledBack", "Das Update konnte nicht installiert werden. Die bisherige Version bleibt.",
     "The update could not be installed. The previous version stays."},
    {"panel.choose", "Auswählen", "Choose"},
    {"panel.chooseImage", "Bild auswählen", "Choose a picture"},
    {"dialog.next", "Weiter", "Continue"},
    {"dialog.save", "Speichern", "Save"},
    {"dialog.cancel", "Abbrechen", "Cancel"},
    {"download.failed", "Die Datei konnte nicht gespeichert werden.", "The file could not be saved."},
    {"error.checksum", "Die Prüfsumme des Pakets passt nicht.", "The package checksum does not match."},
    {"error.unsafePath", "Unsicherer Pfad im Paket: {0}", "Unsafe path in the package: {0}"},
    {"error.missing", "Im Paket fehlt {0}.", "The package is missing {0}."},
    {"error.aborted", "Download abgebrochen.", "Download cancelled."},
    {"error.download", "Download fehlgeschlagen.", "Download failed."},
    {"error.tooLarge", "Das Paket ist zu groß.", "The package is too large."},
    {"error.signature", "Die Signatur des Updates ist ungültig.", "The update's signature is not valid."},
    {"error.vendor", "Das Update ist nicht vom selben Hersteller signiert.",
     "The update is not signed by the same vendor."},
    {"error.tool", "{0} ist fehlgeschlagen.", "{0} failed."},
    {"panel.choosePdf", "PDF zum Unterschreiben auswählen", "Choose a PDF to sign"},
    {"shell.quickAction", "Mit Orvik signieren", "Sign with Orvik"},
    {"shell.printService", "An Orvik senden", "Send to Orvik"},
    {"invoice.title", "Quillora \u2013 Rechnung & Beleg", "Quillora \u2013 Invoice & receipt"},
    {"calendar.previewTitle", "Quillora \u2013 Live-Kalender Vorschau", "Quillora \u2013 Live calendar preview"},
    // Self-update: the staged bundle's version and the download's progress.
    {"error.version", "Das Paket enthält nicht die angebotene neuere Version {0} der Quillora.",
     "The package does not hold the offered newer version {0} of Quillora."},
    {"update.downloadPercent", "Update wird geladen: {0} %", "Downloading update: {0} %"},
    {"update.downloadBytes", "Update wird geladen: {0} MB", "Downloading update: {0} MB"},
};

TEST(Texts, ConcurrentFirstUseBuildsOneConsistentTable) {
    // Declared first so that it runs first: the tables are built on first use; many threads asking at once must all see the full table.
    std::vector<std::thread> threads;
    std::vector<std::string> results(16);
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] { results[i] = Texts::get("menu.install", {std::to_string(i)}); });
    for (auto& thread : threads) thread.join();
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], "Update auf " + std::to_string(i) + " installieren");
}

TEST(Texts, BothTablesHoldExactlyTheExpectedEntries) {
    ASSERT_EQ(expected.size(), 45u);
    EXPECT_EQ(Texts::de().size(), expected.size());
    EXPECT_EQ(Texts::en().size(), expected.size());
    for (const auto& row : expected) {
        SCOPED_TRACE(row.key);
        ASSERT_TRUE(Texts::de().contains(row.key));
        ASSERT_TRUE(Texts::en().contains(row.key));
        EXPECT_EQ(Texts::de().at(row.key), row.german);
        EXPECT_EQ(Texts::en().at(row.key), row.english);
    }
}

TEST(Texts, LanguageIsGermanAndEveryKeyLooksUpItsGermanText) {
    EXPECT_EQ(Texts::language(), "de");
    for (const auto& row : expected) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(Texts::get(row.key), row.german);
        EXPECT_EQ(Texts::lookup("en", row.key), row.english);
    }
}

TEST(Texts, LookupFallsBackToGermanThenToTheKey) {
    // An unknown language uses the German table; a key in no table comes back as itself.
    EXPECT_EQ(Texts::lookup("fr", "menu.quit"), "Beenden");
    EXPECT_EQ(Texts::lookup("en", "no.such.key"), "no.such.key");
    EXPECT_EQ(Texts::get("no.such.key"), "no.such.key");
    // Keys are case-sensitive.
    EXPECT_EQ(Texts::get("Menu.Quit"), "Menu.Quit");
}

struct Substitution {
    const char* name;
    std::string key;
    std::vector<std::string> arguments;
    std::string expected;
};

class TextsSubstitution : public ::testing::TestWithParam<Substitution> {};

std::string lookUp(const std::string& key, const std::vector<std::string>& arguments) {
    switch (arguments.size()) {
    case 0: return Texts::get(key);
    case 1: return Texts::get(key, {arguments[0]});
    case 2: return Texts::get(key, {arguments[0], arguments[1]});
    case 3: return Texts::get(key, {arguments[0], arguments[1], arguments[2]});
    default: return Texts::get(key, {arguments[0], arguments[1], arguments[2], arguments[3]});
    }
}

TEST_P(TextsSubstitution, FillsPlaceholdersLiterallyInArgumentOrder) {
    const auto& c = GetParam();
    EXPECT_EQ(lookUp(c.key, c.arguments), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextsSubstitution,
    ::testing::Values(
        Substitution{"Version", "menu.install", {"2.4.0"}, "Update auf 2.4.0 installieren"},
        Substitution{"ToolName", "error.tool", {"zipinfo"}, "zipinfo ist fehlgeschlagen."},
        Substitution{"NoArgumentKeepsPlaceholder", "menu.install", {}, "Update auf {0} installieren"},
        Substitution{"SurplusArgumentsIgnored", "error.missing", {"Contents", "x", "y"}, "Im Paket fehlt Contents."},
        Substitution{"UnknownKeyIsFilledToo", "{0} and {1} and {0}", {"a", "b"}, "a and b and a"},
        Substitution{"ArgumentCarriesLaterPlaceholder", "{0}", {"x{1}y", "Z"}, "xZy"},
        Substitution{"EarlierPlaceholderInLaterArgumentStays", "{1}", {"A", "{0}"}, "{0}"},
        Substitution{"NoPatternMeaning", "error.unsafePath", {"$1 \\0 .*"}, "Unsicherer Pfad im Paket: $1 \\0 .*"},
        Substitution{"ValueContainingOwnPlaceholderIsNotRescanned", "{0}{0}", {"{0}"}, "{0}{0}"},
        Substitution{"EmptyArgumentRemovesPlaceholder", "[{0}]", {""}, "[]"},
        Substitution{"TwoDigitPositionIsNotConfusedWithOne", "{1}{10}", {"a", "b"}, "b{10}"},
        Substitution{"NonAsciiValue", "menu.install", {"2.5.0+ß"}, "Update auf 2.5.0+ß installieren"}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace quillora
