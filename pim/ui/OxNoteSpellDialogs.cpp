/*
 * Runs the spelling check, its options and the thesaurus as modal dialogs over one note editor.
 * The spelling dialog asks TPaneNotes for the next finding, selects it in the editor, and after
 * Ignore, Add or Change asks again from a remembered position until nothing is left. The options
 * dialog writes settings entries and has the pane reload its checker from them. The thesaurus
 * dialog works on the editor's selection, which its constructor makes and its Replace overwrites.
 * At the end, the command function ties two action names to these dialogs.
 */
#include "OxNoteSpellDialogs.h"

#include "OxFormNoteEditor.h"
#include "OxNoteFindReplace.h"
#include "OxPaneNotes.h"
#include "OxRichTextEdit.h"
#include "OxUNotesCmdH.h"
#include "OxUPrompt.h"
#include "OxUSpellCheckSettings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <memory>

TFormNoteSpellCheck::TFormNoteSpellCheck(TPaneNotes& pane, TOxRichTextEdit& editor, QWidget* parent)
    : TFormOxBase(parent)
    , FPane(pane)
    , FEditor(editor)
{
    setObjectName(QStringLiteral("FormNoteSpellCheck"));
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    FWord = new QLabel(this);
    FWord->setObjectName(QStringLiteral("lblWord"));
    FChangeTo = new QLineEdit(this);
    FChangeTo->setObjectName(QStringLiteral("edChangeTo"));
    FSuggestions = new QListWidget(this);
    FSuggestions->setObjectName(QStringLiteral("lbSuggestions"));
    left->addWidget(new QLabel(QStringLiteral("Not in dictionary:"), this));
    left->addWidget(FWord);
    left->addWidget(new QLabel(QStringLiteral("Change to:"), this));
    left->addWidget(FChangeTo);
    left->addWidget(FSuggestions);
    layout->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    QPushButton* ignore = OxAddDialogButton(right, QStringLiteral("btnIgnore"), QStringLiteral("&Ignore"));
    QPushButton* add = OxAddDialogButton(right, QStringLiteral("btnAdd"), QStringLiteral("&Add"));
    QPushButton* change = OxAddDialogButton(right, QStringLiteral("btnChange"), QStringLiteral("&Change"));
    QPushButton* close = OxAddDialogButton(right, QStringLiteral("btnCancel"), QStringLiteral("Cancel"));
    QPushButton* options = OxAddDialogButton(right, QStringLiteral("btnOptions"), QStringLiteral("&Options..."));
    right->addStretch();
    layout->addLayout(right);
    // Picking a suggestion copies it to the edit field, and the Change button reads that field, so
    // a typed correction and a picked one take the same way.
    connect(FSuggestions, &QListWidget::currentTextChanged, FChangeTo, &QLineEdit::setText);
    // The step shared by the buttons that move on: it shows the next finding, or reports the end
    // and closes the dialog with mrOk.
    const auto next = [this] {
        if (!FindNext()) {
            OxMessageDlg(QStringLiteral("The spelling check is complete."), mtInformation, mbOK);
            SetModalResult(mrOk);
        }
    };
    connect(ignore, &QPushButton::clicked, this, [this, next] {
        Ignore();
        next();
    });
    connect(add, &QPushButton::clicked, this, [this, next] {
        AddToDictionary();
        next();
    });
    connect(change, &QPushButton::clicked, this, [this, next] {
        Change(FChangeTo->text());
        next();
    });
    connect(close, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    // The checker's configuration; changed, the check starts again at the
    // word shown, which the new options may accept.
    connect(options, &QPushButton::clicked, this, [this, next] {
        std::unique_ptr<TFormNoteSpellConfig> config(TFormOxBase::Create<TFormNoteSpellConfig>(FPane, this));
        if (config->ShowModal() != mrOk)
            return;
        // FindNext left the position behind the word shown; going back to its start lets the new
        // options judge that word again. With no current word the position stays.
        if (FWordStart >= 0)
            FPosition = FWordStart;
        next();
    });
    // The walk starts at the caret, so text before it is not visited.
    FPosition = FEditor.textCursor().position();
}

void TFormNoteSpellCheck::InitializeForm()
{
    setWindowTitle(QStringLiteral("Spell Check"));
}

bool TFormNoteSpellCheck::FindNext()
{
    // Read afresh on each call because Change edits the document in between. The plain text has
    // one character for each document position, so offsets of a finding serve directly as cursor
    // positions.
    const QString text = FEditor.document()->toPlainText();
    const QList<TOxSpellFinding> findings = FPane.Walk(text, FPosition);
    if (findings.isEmpty()) {
        FWordStart = -1;
        return false;
    }
    // Only the first finding is used; later ones are searched again on the next call, since a
    // change would shift their offsets.
    const TOxSpellFinding& finding = findings.first();
    FWordStart = finding.Start;
    FWordLength = finding.Length;
    // The next search begins behind this word. A word at 10 with 4 characters gives 14, so Ignore
    // needs no position handling of its own.
    FPosition = FWordStart + FWordLength;
    FKind = finding.Kind;
    QTextCursor cursor(FEditor.document());
    // The first call places the anchor, the second moves the caret and keeps the anchor, which
    // selects the word in the editor.
    cursor.setPosition(FWordStart);
    cursor.setPosition(FWordStart + FWordLength, QTextCursor::KeepAnchor);
    FEditor.setTextCursor(cursor);
    FWord->setText(finding.Word);
    FSuggestions->clear();
    // The kind decides where suggestions come from: dual capitals carry their single correction in
    // the finding, while a misspelled word is looked up through the pane.
    switch (finding.Kind) {
    case sfkDualCapitals:
        FSuggestions->addItem(finding.Suggestion);
        break;
    case sfkRepeated:
        // Changing a repeated word to nothing removes it.
        FSuggestions->addItem(QString());
        break;
    case sfkMisspelled:
        FSuggestions->addItems(FPane.Suggest(finding.Word));
        break;
    }
    // Set after the list is filled, because clearing the list can blank this field through
    // currentTextChanged. Without suggestions the word itself is offered for editing.
    FChangeTo->setText(FSuggestions->count() > 0 ? FSuggestions->item(0)->text() : finding.Word);
    return true;
}

QString TFormNoteSpellCheck::CurrentWord() const
{
    // FWord keeps its last text after the walk has ended, so FWordStart, which is -1 then, decides
    // whether there is a current word.
    return FWordStart < 0 ? QString() : FWord->text();
}

void TFormNoteSpellCheck::Change(const QString& replacement)
{
    if (FWordStart < 0 || FEditor.isReadOnly())
        return;
    QTextCursor cursor(FEditor.document());
    int start = FWordStart;
    // Removing a repeated word also takes the white space before it. In "the the end" with the
    // finding at 4, start goes back to 3, positions 3 to 6 are removed and "the end" remains.
    if (FKind == sfkRepeated && replacement.isEmpty())
        while (start > 0 && FEditor.document()->characterAt(start - 1).isSpace())
            --start;
    cursor.setPosition(start);
    cursor.setPosition(FWordStart + FWordLength, QTextCursor::KeepAnchor);
    FEditor.SetLastStepKind(rskTyping);
    cursor.insertText(replacement);
    // The search goes on behind the replacement, which is therefore not checked itself. A 3-letter
    // word at 10 changed to 5 letters gives 15, wherever the old word ended.
    FPosition = start + int(replacement.size());
}

// Only tells the checker about the word; moving on to the next finding is left to the caller, as
// with AddToDictionary and Change.
void TFormNoteSpellCheck::Ignore()
{
    if (FWordStart >= 0)
        FPane.Checker().IgnoreWord(FWord->text());
}

void TFormNoteSpellCheck::AddToDictionary()
{
    if (FWordStart >= 0)
        FPane.Checker().AddWord(FWord->text());
}

TFormNoteSpellConfig::TFormNoteSpellConfig(TPaneNotes& pane, QWidget* parent)
    : TFormOxBase(parent)
    , FPane(pane)
{
    setObjectName(QStringLiteral("FormNoteSpellConfig"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    FDictionary = new QLineEdit(this);
    FDictionary->setObjectName(QStringLiteral("edMainDictionary"));
    form->addRow(QStringLiteral("Main dictionary:"), FDictionary);
    layout->addLayout(form);
    // The options are stored as text and handled here as a bit mask, one bit for each box.
    const quint32 options = OxSpellOptionsFromText(FPane.ConfigReadString(OxSpell::Options, QString()));
    for (const auto& [option, caption] : OxSpellOptionCaptions()) {
        auto* box = new QCheckBox(caption, this);
        // The option's number goes into the object name, so the option with value 4 gets the box
        // "cbOption4".
        box->setObjectName(QStringLiteral("cbOption%1").arg(int(option)));
        box->setChecked(options & option);
        layout->addWidget(box);
        // Each box is kept with its bit, so Apply can build the mask again without relying on
        // captions or order.
        FOptions.append({ quint32(option), box });
    }
    FDictionary->setText(FPane.ConfigReadString(OxSpell::MainDictionary, OxSpell::DefaultMainDictionary));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Apply must come first: ConfigSaved stores the entries and then sets up the checker by
        // reading them back, so the other order would load the old choices.
        Apply();
        FPane.ConfigSaved();
        SetModalResult(mrOk);
    });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { SetModalResult(mrCancel); });
}

void TFormNoteSpellConfig::InitializeForm()
{
    setWindowTitle(QStringLiteral("Spell Check Options"));
}

void TFormNoteSpellConfig::Apply()
{
    // The mask is built from the boxes alone; with the boxes for 1 and 4 checked it becomes 5.
    quint32 options = 0;
    for (const auto& [option, box] : FOptions)
        if (box->isChecked())
            options |= option;
    // A dictionary is a bare name; anything else keeps the default.
    const QString dictionary = FDictionary->text().trimmed();
    FPane.ConfigWriteString(
        OxSpell::MainDictionary, TOxSpellChecker::IsBareName(dictionary) ? dictionary : OxSpell::DefaultMainDictionary);
    FPane.ConfigWriteString(OxSpell::Options, OxSpellOptionsToText(options));
}

TFormNoteThesaurus::TFormNoteThesaurus(TPaneNotes& pane, TOxRichTextEdit& editor, QWidget* parent)
    : TFormOxBase(parent)
    , FPane(pane)
    , FEditor(editor)
{
    setObjectName(QStringLiteral("FormNoteThesaurus"));
    setWindowTitle(QStringLiteral("Thesaurus"));
    auto* layout = new QVBoxLayout(this);
    FWord = new QLineEdit(this);
    FWord->setObjectName(QStringLiteral("edWord"));
    FSynonyms = new QListWidget(this);
    FSynonyms->setObjectName(QStringLiteral("lbSynonyms"));
    layout->addWidget(FWord);
    layout->addWidget(FSynonyms);
    auto* buttons = new QHBoxLayout;
    QPushButton* lookUp = OxAddDialogButton(buttons, QStringLiteral("btnLookUp"), QStringLiteral("&Look Up"));
    QPushButton* replace = OxAddDialogButton(buttons, QStringLiteral("btnReplace"), QStringLiteral("&Replace"));
    QPushButton* close = OxAddDialogButton(buttons, QStringLiteral("btnCancel"), QStringLiteral("Cancel"));
    layout->addLayout(buttons);
    connect(lookUp, &QPushButton::clicked, this, [this] { LookUp(FWord->text()); });
    connect(FSynonyms, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) { LookUp(item->text()); });
    connect(replace, &QPushButton::clicked, this, [this] {
        Replace();
        SetModalResult(mrOk);
    });
    connect(close, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    // textCursor returns a copy, so the word selected in it has to be set back on the editor.
    // Replace depends on that selection. A selection the user already made is kept as it is.
    QTextCursor cursor = FEditor.textCursor();
    if (!cursor.hasSelection())
        cursor.select(QTextCursor::WordUnderCursor);
    FEditor.setTextCursor(cursor);
    LookUp(cursor.selectedText());
}

// Merges the synonyms of all meanings into one list without duplicates. A double click looks up a
// synonym in turn, but the editor's selection stays, so Replace still overwrites the word the
// dialog was opened for.
void TFormNoteThesaurus::LookUp(const QString& word)
{
    FWord->setText(word);
    // Clearing deletes the items. A double-clicked item's word survives because the caller passed
    // a temporary copy of its text.
    FSynonyms->clear();
    for (const TOxThesaurusMeaning& meaning : FPane.Thesaurus().Lookup(word))
        for (const QString& synonym : meaning.Synonyms)
            if (FSynonyms->findItems(synonym, Qt::MatchExactly).isEmpty())
                FSynonyms->addItem(synonym);
    // Selecting the first row gives Replace a current item without a click.
    if (FSynonyms->count() > 0)
        FSynonyms->setCurrentRow(0);
}

void TFormNoteThesaurus::Replace()
{
    QListWidgetItem* item = FSynonyms->currentItem();
    if (!item || FEditor.isReadOnly() || !FEditor.textCursor().hasSelection())
        return;
    // "glad (generic term)": the word alone goes in.
    QString synonym = item->text();
    // For "glad (generic term)" the index is 4 and "glad" remains. Without " (" the index is -1,
    // for which left returns the whole string.
    synonym = synonym.left(synonym.indexOf(QStringLiteral(" ("))).trimmed();
    // A text that begins with the bracketed part would leave nothing, so it goes in whole.
    if (synonym.isEmpty())
        synonym = item->text();
    FEditor.SetLastStepKind(rskTyping);
    FEditor.textCursor().insertText(synonym);
}

// Fills can and run for the two command names it knows and returns true; for another name it
// returns false and leaves both untouched.
bool OxFindNoteSpellCommand(TOxNotesCmdH& handler, const QString& command, std::function<bool(QObject*)>& can,
    std::function<void(QObject*)>& run)
{
    // The callbacks are stored by the caller and may run after the handler is gone, so they hold a
    // guarded pointer and test it on each call.
    QPointer<TOxNotesCmdH> self = &handler;
    const auto editorOf = [self](QObject* target) { return self ? self->TargetEditor(target) : nullptr; };
    if (command == QLatin1String("TrvActionAddictSpell3")) {
        can = [editorOf](QObject* target) {
            TFormNoteEditor* editor = editorOf(target);
            return editor && !editor->IsReadOnly();
        };
        run = [self, editorOf](QObject* target) {
            TFormNoteEditor* editor = editorOf(target);
            if (!self || !editor)
                return;
            std::unique_ptr<TFormNoteSpellCheck> form(
                TFormOxBase::Create<TFormNoteSpellCheck>(*self->PaneNotes(), *editor->NoteEditor()));
            // The first search runs before the dialog is shown, so a note without findings brings
            // up just the message.
            if (!form->FindNext()) {
                OxMessageDlg(QStringLiteral("The spelling check is complete."), mtInformation, mbOK);
                return;
            }
            form->ShowModal();
        };
        return true;
    }
    if (command == QLatin1String("TrvActionAddictThesaurus3")) {
        // Read-only notes are accepted here, since looking up changes nothing; the dialog's
        // Replace refuses them itself.
        can = [self, editorOf](
                  QObject* target) { return self && editorOf(target) && self->PaneNotes()->Thesaurus().IsOpen(); };
        run = [self, editorOf](QObject* target) {
            TFormNoteEditor* editor = editorOf(target);
            if (!self || !editor)
                return;
            std::unique_ptr<TFormNoteThesaurus> form(
                TFormOxBase::Create<TFormNoteThesaurus>(*self->PaneNotes(), *editor->NoteEditor()));
            form->ShowModal();
        };
        return true;
    }
    return false;
}
#include "moc_OxNoteSpellDialogs.cpp"
