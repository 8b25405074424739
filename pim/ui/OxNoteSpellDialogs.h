#pragma once

#include "OxFormBase.h"

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QObject;
class QPushButton;
class TOxNotesCmdH;
class TOxRichTextEdit;
class TPaneNotes;

// The spelling check of a note: walks the text from the caret, stops at each
// word the checker refuses and offers its suggestions.
class TFormNoteSpellCheck : public TFormOxBase {
    Q_OBJECT

public:
    TFormNoteSpellCheck(TPaneNotes& pane, TOxRichTextEdit& editor, QWidget* parent = nullptr);

    // Moves to the next refused word; false when there is none left (the end message follows).
    bool FindNext();
    QString CurrentWord() const;
    QListWidget* Suggestions() const { return FSuggestions; }
    void Change(const QString& replacement);
    void Ignore();
    void AddToDictionary();

protected:
    void InitializeForm() override;

private:
    TPaneNotes& FPane;
    TOxRichTextEdit& FEditor;
    int FPosition = 0;
    int FWordStart = -1;
    int FKind = 0;
    int FWordLength = 0;
    QLabel* FWord;
    QLineEdit* FChangeTo;
    QListWidget* FSuggestions;
};

// The checker's configuration: the dictionary and the options, kept in the
// spell-check settings.
class TFormNoteSpellConfig : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormNoteSpellConfig(TPaneNotes& pane, QWidget* parent = nullptr);
    // Writes the choices as the checker's entries.
    void Apply();

protected:
    void InitializeForm() override;

private:
    TPaneNotes& FPane;
    QLineEdit* FDictionary;
    QList<QPair<quint32, QCheckBox*>> FOptions;
};

// The synonyms of the word at the caret; Replace puts the chosen one in.
class TFormNoteThesaurus : public TFormOxBase {
    Q_OBJECT

public:
    TFormNoteThesaurus(TPaneNotes& pane, TOxRichTextEdit& editor, QWidget* parent = nullptr);
    void LookUp(const QString& word);
    QListWidget* Synonyms() const { return FSynonyms; }
    void Replace();

private:
    TPaneNotes& FPane;
    TOxRichTextEdit& FEditor;
    QLineEdit* FWord;
    QListWidget* FSynonyms;
};

// The spelling, configuration and thesaurus commands of the rich-text action list.
bool OxFindNoteSpellCommand(TOxNotesCmdH& handler, const QString& command, std::function<bool(QObject*)>& can,
    std::function<void(QObject*)>& run);
