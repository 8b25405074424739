/*
 * Provides the "Note" page of the item-properties dialog and the word count shown on it. The
 * plug-in owns a form that is not shown itself; for exactly one id it has the form read the note's
 * values, then moves the form's panel onto a new tab. Edits travel from the fields through the
 * form to the plug-in and on to the dialog's event. On confirmation the dialog's validate call
 * trims the fields and its update call stores author and e-mail.
 */
#include "OxFormModifyNote.h"

#include "OxFormNoteEditor.h"
#include "OxLocalize.h"
#include "OxRichTextEdit.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"
#include "OxUNoteEditorPlugIn.h"
#include "OxUNotesCmdH.h"
#include "OxUToolsText.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

TFormModifyNote::TFormModifyNote(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("FormModifyNote"));
    auto* outer = new QVBoxLayout(this);
    // Parent of all the controls, so the whole page can move to another window in one step while
    // the form keeps its pointers to the fields.
    FHolder = new QWidget(this);
    FHolder->setObjectName(QStringLiteral("pnlEditControlsHolder"));
    outer->addWidget(FHolder);
    auto* layout = new QVBoxLayout(FHolder);
    FSettings = new QGroupBox(FHolder);
    auto* settings = new QFormLayout(FSettings);
    // The label stays blank here; its id and default text are kept in FCaptions until
    // InitializeForm looks them up.
    const auto caption = [this](int id, const QString& text) {
        auto* label = new QLabel(FHolder);
        FCaptions.append({ label, { id, text } });
        return label;
    };
    // textEdited reports typing but not setText, so filling or trimming a field doesn't count as
    // an edit.
    const auto edit = [this](const QString& name, int length) {
        auto* field = new QLineEdit(FHolder);
        field->setObjectName(name);
        field->setMaxLength(length);
        connect(field, &QLineEdit::textEdited, this, [this] { Edited(); });
        return field;
    };
    // Title and caption share a holder of their own, so that AddPages can hide both at once.
    FNameHolder = new QWidget(FSettings);
    FNameHolder->setObjectName(QStringLiteral("pnlNameHolder"));
    auto* name = new QFormLayout(FNameHolder);
    name->setContentsMargins(0, 0, 0, 0);
    FTitle = edit(QStringLiteral("TitleEdit"), 250);
    name->addRow(caption(396, QStringLiteral("Title:")), FTitle);
    settings->addRow(FNameHolder);
    FAuthor = edit(QStringLiteral("edAuthor"), 100);
    settings->addRow(caption(397, QStringLiteral("Author:")), FAuthor);
    FAuthorEmail = edit(QStringLiteral("edAuthorEmail"), 250);
    settings->addRow(caption(398, QStringLiteral("Email:")), FAuthorEmail);
    layout->addWidget(FSettings);
    FInfo = new QGroupBox(FHolder);
    auto* info = new QFormLayout(FInfo);
    const auto value = [this](const QString& name) {
        auto* label = new QLabel(FHolder);
        label->setObjectName(name);
        return label;
    };
    FSize = value(QStringLiteral("lblFileSize"));
    FCreated = value(QStringLiteral("lblCreated"));
    FModifiedDate = value(QStringLiteral("lblLastModified"));
    FAccessed = value(QStringLiteral("lblLastAccess"));
    FWordCount = value(QStringLiteral("lblWordCount"));
    info->addRow(caption(400, QStringLiteral("File Size:")), FSize);
    info->addRow(caption(402, QStringLiteral("Created:")), FCreated);
    info->addRow(caption(403, QStringLiteral("Last Modified:")), FModifiedDate);
    info->addRow(caption(404, QStringLiteral("Last Access:")), FAccessed);
    info->addRow(caption(401, QStringLiteral("Word Count:")), FWordCount);
    layout->addWidget(FInfo);
    layout->addStretch();
}

void TFormModifyNote::InitializeForm()
{
    setWindowTitle(GetLocalizedText(392, QStringLiteral("Note Properties")));
    FSettings->setTitle(GetLocalizedText(412, QStringLiteral(" General Settings ")));
    FInfo->setTitle(GetLocalizedText(413, QStringLiteral(" General Info ")));
    for (const auto& [label, text] : FCaptions)
        label->setText(GetLocalizedText(text.first, text.second));
}

// Marks the form as changed and passes the news to the plug-in, if one is set and has a listener.
void TFormModifyNote::Edited()
{
    if (FInitializing)
        return;
    FModified = true;
    if (FPlugIn && FPlugIn->OnModified)
        FPlugIn->OnModified(FPlugIn);
}

// Fills the page from the note set by SetRelshipId, which must come first. The guard resets the
// cursor and the flag even when reading raises an error.
void TFormModifyNote::DlgConfigInitialize()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FInitializing = true;
    const auto restore = qScopeGuard([this] {
        FInitializing = false;
        QApplication::restoreOverrideCursor();
    });
    FModified = false;
    // The word counter is passed in as a function, and its result comes back among the values as
    // text.
    const TOxNotePageValues values = OxReadNotePage(FRelshipId, OxCountNoteWords);
    // A note called "Plan" gives "Properties for Note: Plan" with the default text.
    setWindowTitle(
        GetLocalizedText(392, QStringLiteral("Properties for Note: %s")).replace(QStringLiteral("%s"), values.Caption));
    FTitle->setText(values.Caption);
    FAuthor->setText(values.Author);
    FAuthorEmail->setText(values.AuthorEmail);
    FSize->setText(values.Size);
    FCreated->setText(values.Created);
    FModifiedDate->setText(values.Modified);
    FAccessed->setText(values.Accessed);
    FWordCount->setText(values.WordCount);
}

bool TFormModifyNote::DlgConfigValidate()
{
    for (QLineEdit* field : { FTitle, FAuthor, FAuthorEmail })
        field->setText(TrimText(field->text()));
    return true;
}

// The title is not passed on, so changing it here stores nothing; the dialog does the renaming on
// its own page.
bool TFormModifyNote::DlgConfigUpdate()
{
    return OxStoreNotePage(FRelshipId, FAuthor->text(), FAuthorEmail->text());
}

TOxNoteEditorPlugIn::TOxNoteEditorPlugIn()
    : FForm(TFormOxBase::Create<TFormModifyNote>())
{
    FForm->SetPlugIn(this);
}

// This body runs before the members are destroyed, so the panel goes ahead of its form. If the
// dialog's page was deleted first, the panel went with it, FLent is null and the delete does
// nothing.
TOxNoteEditorPlugIn::~TOxNoteEditorPlugIn()
{
    // The lent panel goes with the form, wherever it was shown.
    delete FLent.data();
}

void TOxNoteEditorPlugIn::SetIds(const TOxRQIdList& ids)
{
    FIds.clear();
    for (int i = 0; i < ids.GetCount(); ++i)
        FIds << *ids.GetItem(i);
}

// A null list keeps the ids set before.
void TOxNoteEditorPlugIn::SetItemIds(const TOxRQIdList* ids)
{
    TOxBaseEditorPlugIn::SetItemIds(ids);
    if (ids)
        SetIds(*ids);
}

// Wraps the dialog's event in the plug-in's own callback and replaces any earlier one; an empty
// event makes the callback do nothing.
void TOxNoteEditorPlugIn::SetOnModified(const TModifiedEvent& event)
{
    TOxBaseEditorPlugIn::SetOnModified(event);
    OnModified = [this, event](TOxNoteEditorPlugIn*) {
        if (event)
            event(this);
    };
}

// Starts from true, so with no id or several, where there is no page to check, the dialog may go
// on.
bool TOxNoteEditorPlugIn::DlgConfigValidate()
{
    bool allow = true;
    DlgConfigValidate(allow);
    return allow;
}

void TOxNoteEditorPlugIn::AddPages(QTabWidget* pageControl)
{
    if (!pageControl || FIds.size() != 1)
        return;
    // The id must be set before reading. Reading comes before the tab is made, so an error leaves
    // no half-built page in the dialog.
    FForm->SetRelshipId(FIds.first());
    FForm->DlgConfigInitialize();
    auto* sheet = new QWidget(pageControl);
    sheet->setObjectName(QStringLiteral("tsNote"));
    auto* layout = new QVBoxLayout(sheet);
    QWidget* panel = FForm->EditControlsHolder();
    panel->setParent(sheet);
    // Deleting the dialog's page deletes the panel too; the guarded pointer then turns null by
    // itself.
    FLent = panel;
    layout->addWidget(panel);
    // The dialog renames items on its own page.
    if (QWidget* name = panel->findChild<QWidget*>(QStringLiteral("pnlNameHolder")))
        name->hide();
    pageControl->addTab(sheet, GetLocalizedText(395, QStringLiteral("Note")));
}

void TOxNoteEditorPlugIn::DlgConfigValidate(bool& allow)
{
    if (FIds.size() == 1)
        allow = FForm->DlgConfigValidate();
}

void TOxNoteEditorPlugIn::DlgConfigUpdate()
{
    if (FIds.size() == 1)
        FForm->DlgConfigUpdate();
}

// A relationship that can't be found counts as 0 words. Open editors are looked up by the id of
// the note the relationship leads to, not by the relationship's own id.
int OxCountNoteWords(const TOxRQId& relshipId)
{
    auto relationship = FindRelship(relshipId);
    if (!relationship)
        return 0;
    if (TOxNotesCmdH* handler = TOxNotesCmdH::Instance())
        if (TFormNoteEditor* open = handler->GetOpenNoteEditor(relationship->GetToItemRQId()))
            return open->CountWords();
    std::unique_ptr<TFormNoteEditor> hidden(TFormOxBase::Create<TFormNoteEditor>());
    hidden->OpenNote(relshipId);
    const int words = hidden->CountWords();
    // Clears the modified mark, so this editor is freed without anything in it counting as an
    // unsaved edit.
    hidden->NoteEditor()->document()->setModified(false);
    return words;
}
#include "moc_OxFormModifyNote.cpp"
