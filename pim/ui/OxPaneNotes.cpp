/*
 * Holds the spelling, thesaurus, printing and search objects that the note editors share.
 * ConfigureChecker turns stored entries into an option mask and open dictionaries; Walk, Suggest
 * and the live marks then work from that state. ConfigSaved runs the same setup again with the
 * remembered folders and user name, so it relies on an earlier ConfigureChecker call. The printer
 * and the find dialog are made on first use.
 */
#include "OxPaneNotes.h"

#include "OxDMGlobalSettings.h"
#include "OxNoteFindReplace.h"
#include "OxNotePrint.h"
#include "OxRichTextEdit.h"
#include "OxUSpellCheckSettings.h"
#include "OxUToolsPath.h"

#include <QDir>

TPaneNotes::TPaneNotes(QObject* owner)
    : QObject(owner)
    , FOptions(OxDefaultSpellOptions)
{
    setObjectName(QStringLiteral("PaneNotes"));
}

TPaneNotes::~TPaneNotes()
{
    // The dialog's parent window may have deleted it already; the QPointer is null then and the
    // delete does nothing.
    delete FFindDialog.data();
}

TOxNotePrinter& TPaneNotes::NotePrinter()
{
    if (!FPrinter)
        FPrinter = std::make_unique<TOxNotePrinter>();
    return *FPrinter;
}

TFormNoteFindReplace* TPaneNotes::FindDialog(QWidget* window)
{
    // The window matters only when a dialog is made. If the earlier one was destroyed, the
    // QPointer is null and a new one is made for the window given now.
    if (!FFindDialog)
        FFindDialog = TFormOxBase::Create<TFormNoteFindReplace>(window);
    return FFindDialog;
}

QString TPaneNotes::ConfigReadString(const QString& key, const QString& defaultValue) const
{
    TOxSpellCheckSettings* settings = TOxSpellCheckSettings::Instance();
    return settings ? settings->ReadString(key, defaultValue) : defaultValue;
}

void TPaneNotes::ConfigWriteString(const QString& key, const QString& value)
{
    if (TOxSpellCheckSettings* settings = TOxSpellCheckSettings::Instance())
        settings->WriteString(key, value);
}

void TPaneNotes::ConfigureChecker(const QStringList& folders, const QString& userName)
{
    FFolders = folders;
    FUserName = userName;
    FOptions = OxSpellOptionsFromText(ConfigReadString(OxSpell::Options, QString()));
    FChecker.SetDictionaryFolders(folders);
    const QString main
        = OxExpandDictionaryName(ConfigReadString(OxSpell::MainDictionary, OxSpell::DefaultMainDictionary), userName,
            OxSpell::DefaultMainDictionary);
    // A configured dictionary that doesn't open gives way to the default one.
    if (!FChecker.Open(main))
        FChecker.Open(OxSpell::DefaultMainDictionary);
    const QString custom
        = OxExpandDictionaryName(ConfigReadString(OxSpell::CustomDictionary, OxSpell::DefaultCustomDictionary),
            userName, OxSpell::DefaultCustomDictionary);
    // Without folders there is no place for a custom dictionary and no path is set.
    if (!custom.isEmpty() && !folders.isEmpty()) {
        ForceDirectories(folders.first(), true);
        FChecker.SetCustomDictionaryPath(QDir(folders.first()).filePath(custom));
    }
}

void TPaneNotes::ConfigSaved()
{
    TOxSpellCheckSettings* settings = TOxSpellCheckSettings::Instance();
    if (settings)
        if (TDMLocators* locators = TDMLocators::Instance())
            settings->Save(*locators);
    // Must run before the callback, because listeners that update live spelling read the FOptions
    // it refreshes.
    ConfigureChecker(FFolders, FUserName);
    if (OnConfigChanged)
        OnConfigChanged();
}

void TPaneNotes::SetThesaurusFilePath(const QString& path)
{
    FThesaurusPath = path.isEmpty() ? TOxThesaurus::SystemThesaurusPath(QStringLiteral("en_US")) : path;
    // If the file doesn't open, the system's en_US thesaurus is tried, while FThesaurusPath keeps
    // the path asked for.
    if (!FThesaurus.Open(FThesaurusPath))
        FThesaurus.Open(TOxThesaurus::SystemThesaurusPath(QStringLiteral("en_US")));
}

QList<TOxSpellFinding> TPaneNotes::Walk(const QString& text, int from) const
{
    return OxSpellWalk(
        text, FOptions, [this](const QString& word) { return FChecker.Check(word); }, from);
}

QStringList TPaneNotes::Suggest(const QString& word) const
{
    return FChecker.Suggest(word, (FOptions & soPrimaryOnly) != 0);
}

void TPaneNotes::UpdateLiveSpelling(TOxRichTextEdit* editor)
{
    if (!editor)
        return;
    if (!(FOptions & soLiveSpelling)) {
        // An empty function in place of a marker switches live marks off.
        editor->SetLiveSpellingMarks({});
        return;
    }
    // The editor can outlive the pane, so the marker holds a guarded pointer and returns no marks
    // once the pane is gone. Each paragraph is walked from 0, so the offsets count from the
    // paragraph's start.
    editor->SetLiveSpellingMarks([pane = QPointer<TPaneNotes>(this)](const QString& paragraph) {
        QList<QPair<int, int>> marks;
        if (pane)
            for (const TOxSpellFinding& finding : pane->Walk(paragraph))
                marks.append({ finding.Start, finding.Length });
        return marks;
    });
}
#include "moc_OxPaneNotes.cpp"
