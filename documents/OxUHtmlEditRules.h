#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QMimeData;

// The HTML editor's rules, apart from any browser: its command table, the
// completion and cleaning of pasted and dropped HTML, the drop effects and
// the order in which it reads pasted data.

enum TOxEditCommandOption { ecoDoDefault = 0, ecoPromptUser = 1, ecoDontPromptUser = 2 };
// Commands that ask the user go through the program's own dialogs.
enum TOxEditPrompt { epNone, epLink, epPicture, epFont };

struct TOxEditCommandRow {
    // The handler pair's name: "Bold" for actBoldUpdate / actBoldExecute.
    const char* Handler;
    int CommandId;
    TOxEditCommandOption Option;
    // The engine's editing command; empty where a prompt decides.
    const char* ExecName;
    TOxEditPrompt Prompt;
    // Whether running it changes the page (copying does not).
    bool SetsModified;
};

const QList<TOxEditCommandRow>& OxHtmlEditCommands();
// Null for a handler the table does not hold.
const TOxEditCommandRow* OxFindEditCommand(const QString& handler);

// A fragment completed with the list, row and table it lacks.
QString OxWrapHtmlFragment(const QString& fragment);
// Clipboard or dropped HTML (with or without the clipboard header) as the
// editor inserts it: the fragment, its addresses made absolute against the
// folder of its source (the header's, else sourceUrl), completed and cleaned (OxSanitizeHtml).
QString OxHtmlForInsertion(const QByteArray& html, const QString& sourceUrl);

// Drop effects: copy 1, move 2, link 4.
quint32 OxEffectFromDropEffect(const QString& dropEffect);
// The effects a drag allows, from its effectAllowed text.
quint32 OxAllowedEffects(const QString& effectAllowed, bool ownDragRunning, const QString& dropEffect);
// "none", "copy", "move", "link"; empty for any other value.
QString OxDropEffectName(quint32 effect);
quint32 OxChooseDropEffect(quint32 allowed, bool ctrl, bool shift);

// What the editor inserts from a data object, in this order of preference.
enum TOxInsertFormat { ifNone, ifHtml, ifRtf, ifBitmap, ifUrlW, ifUrl, ifUnicodeText, ifText };
TOxInsertFormat OxChooseInsertFormat(const QMimeData* data);

// "image.bmp", then "image(1).bmp", "image(2).bmp" ... in the folder.
QString OxUniqueClipboardImagePath(const QString& folder);
// The name "heditsav.mht" made unique with " (n)" from 2.
QString OxUniqueFileName(const QString& folder, const QString& name);

// A page archive whose lines end in bare LF, with CR LF (the engine reads
// only those); an archive that has them already comes back unchanged.
QByteArray OxArchiveWithCrLf(const QByteArray& archive);
// Whether a stored document of that extension is a page archive.
bool OxIsArchiveExtension(const QString& extension);
// The page part's Content-Location of a saved edit.
QString OxEditedPageLocation(const QString& sourceUrl);
