/*
 * One modeless window that serves as both the Find and the Replace dialog of a text editor. Open
 * must come first: it sets the editor to work on, shows or hides the replace controls and takes
 * the editor's selection as search text. The buttons then call FindNext, ReplaceNext or
 * ReplaceAll, which read the fields and boxes anew at each click, leave the text work to the
 * OxRichText functions and report the outcome in a message.
 */
#include "OxNoteFindReplace.h"

#include "OxRichTextEdit.h"
#include "OxUPrompt.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

// The button is created without a parent; it gets one when its layout joins the layout of a
// widget. A caller has to add the layout to a window, or nothing owns the button.
QPushButton* OxAddDialogButton(QBoxLayout* layout, const QString& name, const QString& caption)
{
    auto* button = new QPushButton(caption);
    button->setObjectName(name);
    layout->addWidget(button);
    return button;
}

namespace {

// Parentless at first, like the buttons: the boxes go to the form when the left column is added to
// its main layout.
QCheckBox* AddBox(QBoxLayout* layout, const QString& name, const QString& caption)
{
    auto* box = new QCheckBox(caption);
    box->setObjectName(name);
    layout->addWidget(box);
    return box;
}

} // namespace

// Not modal, so the user can go on editing between two searches. Cancel merely hides the window,
// which keeps the texts and options for the next Open.
TFormNoteFindReplace::TFormNoteFindReplace(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("FormNoteFindReplace"));
    setModal(false);
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* fields = new QGridLayout;
    FFind = new QLineEdit(this);
    FFind->setObjectName(QStringLiteral("edFind"));
    FReplace = new QLineEdit(this);
    FReplace->setObjectName(QStringLiteral("edReplace"));
    FReplaceLabel = new QLabel(QStringLiteral("Replace &with:"), this);
    FReplaceLabel->setBuddy(FReplace);
    auto* findLabel = new QLabel(QStringLiteral("Fi&nd what:"), this);
    findLabel->setBuddy(FFind);
    fields->addWidget(findLabel, 0, 0);
    fields->addWidget(FFind, 0, 1);
    fields->addWidget(FReplaceLabel, 1, 0);
    fields->addWidget(FReplace, 1, 1);
    left->addLayout(fields);
    FWholeWord = AddBox(left, QStringLiteral("cbWholeWord"), QStringLiteral("Match &whole word only"));
    FMatchCase = AddBox(left, QStringLiteral("cbMatchCase"), QStringLiteral("Match &case"));
    FBackward = AddBox(left, QStringLiteral("cbBackward"), QStringLiteral("Search &up"));
    left->addStretch();
    layout->addLayout(left, 1);
    auto* buttons = new QVBoxLayout;
    QPushButton* findNext = OxAddDialogButton(buttons, QStringLiteral("btnFindNext"), QStringLiteral("&Find Next"));
    // Enter in either text field then starts the next search.
    findNext->setDefault(true);
    FReplaceButton = OxAddDialogButton(buttons, QStringLiteral("btnReplace"), QStringLiteral("&Replace"));
    FReplaceAllButton = OxAddDialogButton(buttons, QStringLiteral("btnReplaceAll"), QStringLiteral("Replace &All"));
    QPushButton* cancel = OxAddDialogButton(buttons, QStringLiteral("btnCancel"), QStringLiteral("Cancel"));
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(findNext, &QPushButton::clicked, this, [this] { FindNext(); });
    connect(FReplaceButton, &QPushButton::clicked, this, [this] { ReplaceNext(); });
    connect(FReplaceAllButton, &QPushButton::clicked, this, [this] { ReplaceAll(); });
    connect(cancel, &QPushButton::clicked, this, &QWidget::hide);
}

// A starting title only; Open sets the one that fits the mode.
void TFormNoteFindReplace::InitializeForm()
{
    setWindowTitle(QStringLiteral("Find"));
}

// Can be called again while the window is open, to switch the mode or the editor. With a null
// editor the window still shows, but the search methods return at once.
void TFormNoteFindReplace::Open(QTextEdit* editor, bool replace)
{
    FEditor = editor;
    setWindowTitle(replace ? QStringLiteral("Replace") : QStringLiteral("Find"));
    // The replace field, its label and both replace buttons go together, so Find mode offers no
    // way to replace.
    for (QWidget* widget : { static_cast<QWidget*>(FReplace), static_cast<QWidget*>(FReplaceLabel),
             static_cast<QWidget*>(FReplaceButton), static_cast<QWidget*>(FReplaceAllButton) })
        widget->setVisible(replace);
    if (editor) {
        // selectedText gives a paragraph end as U+2029, not as a newline, so that is the character
        // to test for. When the selection is empty or spans paragraphs, the previous search text
        // stays.
        const QString selected = editor->textCursor().selectedText();
        // A selection over a paragraph end is no search text.
        if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
            FFind->setText(selected);
    }
    // show alone would not bring forward a window that is already open behind others, hence raise
    // and activateWindow.
    show();
    raise();
    activateWindow();
    FFind->setFocus();
    // With the old text selected, typing replaces it at once.
    FFind->selectAll();
}

QString TFormNoteFindReplace::SearchText() const
{
    return FFind->text();
}

QString TFormNoteFindReplace::ReplaceText() const
{
    return FReplace->text();
}

TOxFindOptions TFormNoteFindReplace::Options() const
{
    TOxFindOptions options;
    options.WholeWord = FWholeWord->isChecked();
    options.MatchCase = FMatchCase->isChecked();
    options.Backward = FBackward->isChecked();
    return options;
}

// Has to run before the replacement it is meant to label. An editor that is not a TOxRichTextEdit
// fails the cast and is left as it is.
void TFormNoteFindReplace::MarkTyping()
{
    // The editor's undo list names a replacement like typing.
    if (auto* rich = qobject_cast<TOxRichTextEdit*>(FEditor.data()))
        rich->SetLastStepKind(rskTyping);
}

void TFormNoteFindReplace::NotFound()
{
    // Inserted text is not scanned again, so a search for "%s" itself is shown correctly.
    OxMessageDlg(QStringLiteral("The search text \"%s\" was not found.").replace(QStringLiteral("%s"), SearchText()),
        mtInformation, mbOK);
}

// Without an editor or a search text it returns false silently; the message appears only after a
// real search that found nothing.
bool TFormNoteFindReplace::FindNext()
{
    if (!FEditor || SearchText().isEmpty())
        return false;
    const bool found = OxRichTextFind(*FEditor, SearchText(), Options());
    if (!found)
        NotFound();
    return found;
}

// Works like FindNext, with the same silent return, but marks the undo step first. False means
// that OxRichTextReplaceNext reported no match.
bool TFormNoteFindReplace::ReplaceNext()
{
    if (!FEditor || SearchText().isEmpty())
        return false;
    MarkTyping();
    const bool found = OxRichTextReplaceNext(*FEditor, SearchText(), ReplaceText(), Options());
    if (!found)
        NotFound();
    return found;
}

// Returns the number of replacements. A count of 0 after a real run gives the not-found message
// and 3 gives "3 replacement(s) made."; with no editor or search text, 0 comes back without a
// message.
int TFormNoteFindReplace::ReplaceAll()
{
    if (!FEditor || SearchText().isEmpty())
        return 0;
    // Marked once for the whole run, not for each replacement.
    MarkTyping();
    const int count = OxRichTextReplaceAll(*FEditor, SearchText(), ReplaceText(), Options());
    if (count == 0)
        NotFound();
    else
        OxMessageDlg(QStringLiteral("%1 replacement(s) made.").arg(count), mtInformation, mbOK);
    return count;
}
#include "moc_OxNoteFindReplace.cpp"
