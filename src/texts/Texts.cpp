#include "texts/Texts.h"
#include <utility>

namespace quillora::Texts {

namespace {

// (key, German, English) in the stored order.
struct Entry {
    const char* key;
    const char* german;
    const char* english;
};

constexpr Entry entries[] = {
    {"menu.open", "Quillora öffnen", "Open Quillora"},
    {"menu.display", "Patientenanzeige öffnen", "Open patient display"},
    {"display.title", "Patientenanzeige", "Patient display"},
    {"call.title", "Support-Anruf · Quillora", "Support call · Quillora"},
    {"menu.check", "Nach Updates suchen", "Check for updates"},
    {"menu.install", "Update auf {0} installieren", "Install update {0}"},
    {"menu.quit", "Beenden", "Quit"},
    {"tray.noneTitle", "Quillora läuft ohne Tray-Symbol", "Quillora runs without a tray icon"},
    {"tray.noneBody",
     "Dieser Desktop zeigt keine Tray-Symbole. Geschlossene Fenster öffnet ein erneuter Start von Quillora; "
     "unter GNOME zeigt die Erweiterung „AppIndicator“ das Symbol mit seinem Menü.",
     "This desktop shows no tray icons. Starting Quillora again opens closed windows; on GNOME the "
     "AppIndicator extension shows the icon with its menu."},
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
    // Below the title: the cause in the tables' words (the engine's own text goes to the log only).
    {"download.failedText", "Der Download wurde unterbrochen. Bitte versuchen Sie es noch einmal.",
     "The download was interrupted. Please try again."},
    {"download.noSpace", "Im Download-Ordner ist nicht genug Speicherplatz frei.",
     "There is not enough free space in the Downloads folder."},
    {"download.noFolder", "Der Download-Ordner kann nicht angelegt oder beschrieben werden.",
     "The Downloads folder cannot be created or written to."},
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
    // The command line, as the installed command: its help and the refusal of an option.
    {"cli.help",
     "Aufruf: quillora [DATEI...]\n"
     "Startet Quillora im Infobereich oder übergibt die Dateien der laufenden Quillora, die sie an das\n"
     "Sendeprogramm des Praxissystems weitergibt.\n"
     "\n"
     "  --help      diese Hilfe zeigen und beenden\n"
     "  --version   die Version zeigen und beenden\n"
     "\n"
     "Eine Datei, deren Name mit einem Bindestrich beginnt, wird als ./-name oder als Dateiadresse angegeben.\n",
     "Usage: quillora [FILE...]\n"
     "Runs Quillora in the tray, or hands the files to the running copy, which passes them to the\n"
     "practice system's send tool.\n"
     "\n"
     "  --help      show this help and exit\n"
     "  --version   show the version and exit\n"
     "\n"
     "A file whose name starts with a dash is given as ./-name or as a file address.\n"},
    {"cli.refused",
     "quillora: unbekannte Option '{0}'\n"
     "Eine Datei, deren Name mit einem Bindestrich beginnt, wird als ./{0} angegeben; siehe quillora --help.\n",
     "quillora: unknown option '{0}'\n"
     "A file whose name starts with a dash is given as ./{0}; see quillora --help.\n"},
    // The desktop entries' comment (the packaged ones carry the same two texts).
    {"desktop.comment", "Übergibt Dokumente an das Praxissystem", "Hands documents to the practice system"},
    {"invoice.title", "Quillora – Rechnung & Beleg", "Quillora – Invoice & receipt"},
    {"calendar.previewTitle", "Quillora – Live-Kalender Vorschau", "Quillora – Live calendar preview"},

    // The page a web window shows when its page could not be loaded.
    {"page.failedTitle", "Die Seite konnte nicht geladen werden", "The page could not be loaded"},
    {"page.failedText", "Die Praxissoftware antwortet gerade nicht. Bitte versuchen Sie es gleich noch einmal.",
     "The practice software is not answering right now. Please try again in a moment."},
    {"page.reload", "Neu laden", "Reload"},

    // Offered by a page's dialog that follows closely on the one before, so that a page asking in
    // a loop cannot hold the application.
    {"dialog.stopPage", "Keine weiteren Dialoge dieser Seite", "No more dialogs from this page"},

    // Self-update: the staged bundle's version, and the download's progress in the menu and tool tip.
    {"error.version", "Das Paket enthält nicht die angebotene neuere Version {0} der Quillora.",
     "The package does not hold the offered newer version {0} of Quillora."},
    // A copy installed as a Debian package updates only through a Debian package of the release.
    {"error.noDebianPackage",
     "Diese Version wird als Debian-Paket verwaltet; das Update bietet kein solches Paket an.",
     "This copy is managed as a Debian package; the update offers no such package."},
    {"update.downloadPercent", "Update wird geladen: {0} %", "Downloading update: {0} %"},
    {"update.downloadBytes", "Update wird geladen: {0} MB", "Downloading update: {0} MB"},

    // Self-update on an installed system: who may vouch for an update, administrator rights, space.
    {"error.unsigned",
     "Diese Quillora ist nicht signiert und kann sich deshalb nicht selbst aktualisieren. Bitte installieren Sie "
     "die neue Version vom Hersteller.",
     "This Quillora is not signed, so it cannot update itself. Please install the new version from the vendor."},
    {"error.unprotected",
     "Der Ordner der Quillora kann auch von anderen Benutzern geändert werden. Das Update wird deshalb nicht "
     "installiert; bitte wenden Sie sich an Ihre Administration.",
     "Quillora's folder can also be changed by other users, so the update is not installed. Please contact your "
     "administrator."},
    {"error.noSpace", "Für das Update ist nicht genug Speicherplatz frei.",
     "There is not enough free disk space for the update."},
    {"update.failedDetails", "Das Update konnte nicht abgeschlossen werden. Die Einzelheiten stehen im Protokoll.",
     "The update could not be completed. The details are in the log."},
    {"update.unknownError", "Der Grund ist nicht bekannt. Bitte versuchen Sie es später noch einmal.",
     "The reason is not known. Please try again later."},
    {"update.needsAdmin", "Für die Installation werden Administratorrechte abgefragt.",
     "Administrator rights will be asked for during the installation."},
};

Table build(const char* Entry::*column) {
    Table table;
    for (const auto& entry : entries) table.emplace(entry.key, entry.*column);
    return table;
}

// Fills "{i}" with argument i in one left-to-right pass over the text, so what an argument brings
// in ("{1}" in a file name, say) is never read as a placeholder. Only the canonical spelling of a
// position counts ("{01}" is text) and a position without an argument stays as written.
std::string fillPlaceholders(const std::string& text, std::initializer_list<std::string> arguments) {
    std::string result;
    result.reserve(text.size());
    std::size_t from = 0;
    for (auto open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
        auto close = text.find_first_not_of("0123456789", open + 1);
        if (close == open + 1 || close == std::string::npos || text[close] != '}') continue;
        auto digits = text.substr(open + 1, close - open - 1);
        if (digits.size() > 1 && digits.front() == '0') continue;
        if (digits.size() > 9) continue;
        auto position = std::stoul(digits);
        if (position >= arguments.size()) continue;
        result.append(text, from, open - from);
        result += *(arguments.begin() + position);
        from = close + 1;
        open = close;
    }
    result.append(text, from, std::string::npos);
    return result;
}

} // namespace

// Function-local statics: built once, and C++ guards the first build against concurrent callers.
const Table& de() {
    static const Table table = build(&Entry::german);
    return table;
}

const Table& en() {
    static const Table table = build(&Entry::english);
    return table;
}

const std::string& language() {
    static const std::string code = "de";
    return code;
}

std::string get(const std::string& key, std::initializer_list<std::string> arguments) {
    return lookup(language(), key, arguments);
}

std::string lookup(const std::string& language, const std::string& key,
                   std::initializer_list<std::string> arguments) {
    std::string text = key;
    if (language == "en" && en().contains(key)) {
        text = en().at(key);
    } else if (auto it = de().find(key); it != de().end()) {
        text = it->second;
    }
    return fillPlaceholders(text, arguments);
}

} // namespace quillora::Texts
