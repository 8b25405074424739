#pragma once

#include "OxSpellChecker.h"
#include "OxThesaurus.h"
#include "OxUSpellCheckSettings.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QWidget;
class TFormNoteFindReplace;
class TOxNotePrinter;
class TOxRichTextEdit;
class TOxSpellCheckSettings;

// What every note editor shares and no window shows: the spell checker, the
// thesaurus and the checker's configuration. Owned by the notes handler.
class TPaneNotes : public QObject {
    Q_OBJECT

public:
    explicit TPaneNotes(QObject* owner = nullptr);
    ~TPaneNotes() override;

    TOxSpellChecker& Checker() { return FChecker; }
    TOxThesaurus& Thesaurus() { return FThesaurus; }
    quint32 Options() const { return FOptions; }

    // Reads the configuration entries (through the settings object when one
    // exists) and opens the dictionary: the main dictionary from the folders
    // in order, the user's custom dictionary in the first folder.
    void ConfigureChecker(const QStringList& folders, const QString& userName);
    // The configuration dialog changed the entries: they are saved to the
    // user's store and the checker follows them.
    void ConfigSaved();
    // Writes an entry (the checker's configuration-write event).
    void ConfigWriteString(const QString& key, const QString& value);
    QString ConfigReadString(const QString& key, const QString& defaultValue) const;
    // Opens the thesaurus file; the system's en_US one when the path is empty.
    void SetThesaurusFilePath(const QString& path);
    QString ThesaurusFilePath() const { return FThesaurusPath; }

    // The printer all note editors share (page setup kept for the session).
    TOxNotePrinter& NotePrinter();
    // The one Find and Replace dialog, made for the window on first use.
    TFormNoteFindReplace* FindDialog(QWidget* window);

    // After a configuration change: the live spelling of the open editors follows.
    std::function<void()> OnConfigChanged;
    // The note actions every editor's context menu appends (not owned).
    QList<QAction*> PopupActions;

    // The checker's walk over the text with the options, from the position.
    QList<TOxSpellFinding> Walk(const QString& text, int from = 0) const;
    // The suggestions for a word, from the main dictionary only when the options say so.
    QStringList Suggest(const QString& word) const;
    // Applies the live-spelling option to the editor.
    void UpdateLiveSpelling(TOxRichTextEdit* editor);

private:
    std::unique_ptr<TOxNotePrinter> FPrinter;
    QPointer<TFormNoteFindReplace> FFindDialog;
    TOxSpellChecker FChecker;
    TOxThesaurus FThesaurus;
    QString FThesaurusPath;
    quint32 FOptions;
    QStringList FFolders;
    QString FUserName;
};
