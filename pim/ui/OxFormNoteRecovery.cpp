/*
 * Puts two read-only renderings of a note next to each other in a modal dialog and reports which
 * one the user picked. Ask is the whole round trip: it creates the form, fills it through
 * SetContents, shows it and turns the modal result and the radio buttons into a choice. The
 * constructor lays out widgets without text; InitializeForm supplies the fixed captions. OK stays
 * disabled until a radio button is clicked, so accepting the dialog implies a choice.
 */
#include "OxFormNoteRecovery.h"

#include "OxLocalize.h"
#include "OxRichTextEdit.h"
#include "OxUPrompt.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// The placeholders are filled by plain text replacement, not printf formatting, so a translation
// may put them in either order. With a Size of 2048 the default text starts "Content Size: 2048
// bytes".
QString InfoLine(const TOxRecoverySide& side)
{
    // A side that could not be read has no meaningful size or date, so a dash stands in for both.
    if (!side.Readable)
        return QStringLiteral("-");
    return GetLocalizedText(1808, QStringLiteral("Content Size: %d bytes, last modified: %s"))
        .replace(QStringLiteral("%d"), QString::number(side.Size))
        .replace(QStringLiteral("%s"), QLocale().toString(side.Modified.toLocalTime(), QLocale::ShortFormat));
}

} // namespace

TFormNoteRecovery::TFormNoteRecovery(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("FormNoteRecovery"));
    auto* layout = new QVBoxLayout(this);
    FTitle = new QLabel(this);
    FTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont bold = FTitle->font();
    bold.setBold(true);
    FTitle->setFont(bold);
    FDescription = new QLabel(this);
    FDescription->setObjectName(QStringLiteral("lblDescription"));
    FDescription->setWordWrap(true);
    layout->addWidget(FTitle);
    layout->addWidget(FDescription);
    auto* splitter = new QSplitter(this);
    // Builds one column of the splitter: caption, view, info line. The pointers come in by
    // reference because the lambda gives the members their first value; the class declares them
    // without initialisers.
    const auto side = [&](TOxRichTextEdit*& view, QLabel*& caption, QLabel*& info, const QString& name) {
        auto* box = new QWidget(splitter);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        caption = new QLabel(box);
        view = new TOxRichTextEdit(box);
        view->setObjectName(name);
        view->setReadOnly(true);
        info = new QLabel(box);
        column->addWidget(caption);
        column->addWidget(view);
        column->addWidget(info);
        splitter->addWidget(box);
    };
    // The call order sets the column order: the original comes first in the splitter, the
    // recovered copy second.
    side(FOriginal, FOriginalCaption, FOriginalInfo, QStringLiteral("RVOriginal"));
    side(FRecovered, FRecoveredCaption, FRecoveredInfo, QStringLiteral("RVRecovered"));
    layout->addWidget(splitter, 1);
    FUseOriginal = new QRadioButton(this);
    FUseOriginal->setObjectName(QStringLiteral("rbOriginal"));
    FUseRecovered = new QRadioButton(this);
    FUseRecovered->setObjectName(QStringLiteral("rbRecovered"));
    layout->addWidget(FUseOriginal);
    layout->addWidget(FUseRecovered);
    auto* buttons = new QDialogButtonBox(this);
    FOk = buttons->addButton(QDialogButtonBox::Ok);
    FOk->setObjectName(QStringLiteral("btnOK"));
    // Neither radio button is preselected, so the user has to decide before OK becomes available.
    FOk->setEnabled(false);
    FCancel = buttons->addButton(QDialogButtonBox::Cancel);
    FCancel->setObjectName(QStringLiteral("btnCancel"));
    layout->addWidget(buttons);
    // clicked comes from the user's action and not from setChecked, so checking a button in code
    // would leave OK disabled.
    connect(FUseOriginal, &QRadioButton::clicked, FOk, [this] { FOk->setEnabled(true); });
    connect(FUseRecovered, &QRadioButton::clicked, FOk, [this] { FOk->setEnabled(true); });
    connect(FOk, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(FCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    resize(820, 520);
}

void TFormNoteRecovery::InitializeForm()
{
    FTitle->setText(GetLocalizedText(1804, QStringLiteral("Auto-recovery content detected")));
    FDescription->setText(GetLocalizedText(1805,
        QStringLiteral("The last edit of this content may not have ended normally. You are invited to check the "
                       "original content and the auto-recovery content and decide which content you wish to use (the "
                       "unselected content will be discarded). Use the radio button below to select the desired "
                       "content and then click the \"OK\" button.")));
    FOriginalCaption->setText(GetLocalizedText(1806, QStringLiteral("Original Content")));
    FRecoveredCaption->setText(GetLocalizedText(1807, QStringLiteral("Recovered Content")));
    FUseOriginal->setText(GetLocalizedText(1809, QStringLiteral("Use original content")));
    FUseRecovered->setText(GetLocalizedText(1810, QStringLiteral("Use recovered content")));
}

// Readable affects the info lines alone; the Html of both sides goes into the views as it is.
void TFormNoteRecovery::SetContents(
    const QString& caption, const TOxRecoverySide& original, const TOxRecoverySide& recovered)
{
    setWindowTitle(caption);
    FOriginal->RichDocument()->setHtml(original.Html);
    FRecovered->RichDocument()->setHtml(recovered.Html);
    FOriginalInfo->setText(InfoLine(original));
    FRecoveredInfo->setText(InfoLine(recovered));
}

// The two radio buttons share a parent and so exclude each other; rcCancel results when neither is
// checked.
TOxRecoveryChoice TFormNoteRecovery::Choice() const
{
    if (FUseRecovered->isChecked())
        return rcRecovered;
    if (FUseOriginal->isChecked())
        return rcOriginal;
    return rcCancel;
}

TOxRecoveryChoice TFormNoteRecovery::Ask(
    const QString& caption, const TOxRecoverySide& original, const TOxRecoverySide& recovered)
{
    std::unique_ptr<TFormNoteRecovery> form(TFormOxBase::Create<TFormNoteRecovery>());
    form->SetContents(caption, original, recovered);
    // The modal result outranks the radio buttons: picking "Use recovered content" and then Cancel
    // still gives rcCancel.
    if (form->ShowModal() != mrOk)
        return rcCancel;
    return form->Choice();
}
#include "moc_OxFormNoteRecovery.cpp"
