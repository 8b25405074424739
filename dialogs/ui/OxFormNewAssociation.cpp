/*
 * Lets the user link two items with an association, edit an existing one, and maintain the default
 * caption list. The creating dialog needs FromItemRQId set before it is shown. Its initialise,
 * validate and save steps leave the result in the form's fields and do not create the association
 * itself. The modifying dialog extends it, starts from AssociationRQId and writes the result back
 * to the relationship. Items are chosen through relationships: PickRelship returns a relationship
 * and the item at its "to" end becomes the end of the association. Both dialogs draw captions from
 * lists that the caption list form and saving can extend.
 */
#include "OxFormNewAssociation.h"

#include "OxDlgConf.h"
#include "OxFormKOBrowser.h"
#include "OxUMainWindow.h"
#include "OxItemIcons.h"
#include "OxLocalize.h"
#include "OxUAssnCaptions.h"
#include "OxUCvAssociation.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUNavTreeList.h"
#include "OxUPrompt.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr int AssnHelpContext = 44;
// Applied to the line edit of the caption box, which cuts longer text to this length, including
// text set from code.
constexpr int MaxCaptionLength = 250;

// The relationship last picked for item 2. It outlives the form, so the next picker starts where
// the previous one ended, also when the next form is the modifying dialog, which shares
// ChooseItem2.
TOxRQId GLastItem2Relship;

// Draws one tip of the connecting line. When on, it is a filled triangle with its apex at y 2 (up)
// or y 14 (down). When off, it is a plain vertical stroke over the full height, so the button
// looks like a continuation of the line and "up" makes no difference.
QIcon ArrowIcon(bool on, bool up)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2));
    if (on) {
        painter.setBrush(Qt::black);
        const QPolygonF tip = up ? QPolygonF({ QPointF(8, 2), QPointF(2, 13), QPointF(14, 13) })
                                 : QPolygonF({ QPointF(8, 14), QPointF(2, 3), QPointF(14, 3) });
        painter.drawPolygon(tip);
    } else {
        painter.drawLine(8, 0, 8, 16);
    }
    return QIcon(pixmap);
}

void ErrorBox(int id, const QString& text)
{
    OxMessageDlg(GetLocalizedText(id, text), mtError, mbOK);
}

QString SelfAssociationText()
{
    return GetLocalizedText(49, QStringLiteral("You may not create an association between an item and itself"));
}

// Tries the lookup with true first and with false only if that finds nothing, so a result of the
// first kind wins. It throws instead of returning null, which lets callers use the result without
// a check.
std::shared_ptr<IOxCvRelationship> HoldingRelship(const std::shared_ptr<IOxCvItem>& item)
{
    auto relationship = GetItemHoldingRelship(item, true);
    if (!relationship)
        relationship = GetItemHoldingRelship(item, false);
    if (!relationship)
        throw EOxCmdHException(GetLocalizedText(68, QStringLiteral("Holding relationship to item not found")),
            OxCmdErrRelshipNotFound);
    return relationship;
}

} // namespace

QIcon OxAssnStrengthIcon(int strength)
{
    // A flag whose colour and height grow with the strength; an empty pole
    // when not rated.
    static const QColor colours[]
        = { Qt::transparent, QColor(0x9e, 0xc5, 0xe8), QColor(0x5b, 0x9b, 0xd5), QColor(0x70, 0xad, 0x47),
              QColor(0xff, 0xc0, 0x00), QColor(0xc0, 0x00, 0x00) };
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QPen(Qt::darkGray, 1));
    painter.drawLine(3, 1, 3, 15);
    // Keeps the index inside the six colours. Zero and values outside 1 to 5 leave just the pole.
    if (strength > 0 && strength <= 5) {
        painter.setBrush(colours[strength]);
        // The height is 2 plus the strength: 3 for strength 1, 5 for strength 3, 7 for strength 5.
        painter.drawRect(QRect(4, 1, 10, 2 + strength));
    }
    return QIcon(pixmap);
}

// Builds the widgets as children of Body(), which therefore owns them, then fills the texts, lays
// them out and connects the handlers. Data from the association's items is not read here but in
// Initialize, because the ids are set after construction.
TFormNewAssociation::TFormNewAssociation(QWidget* parent)
    : TFormOxDlgBase(parent)
    , FTitle(new QLabel(Body()))
    , FDescription(new QLabel(Body()))
    , FFromLabel(new QLabel(Body()))
    , FBrowseFrom(new QPushButton(Body()))
    , FFromCaption(new QLabel(Body()))
    , FFromImage(new QLabel(Body()))
    , FBrowseTo(new QPushButton(Body()))
    , FToCaption(new QLabel(Body()))
    , FToImage(new QLabel(Body()))
    , FDirTop(new QToolButton(Body()))
    , FDirBottom(new QToolButton(Body()))
    , FCaption(new QComboBox(Body()))
    , FStrength(new QComboBox(Body()))
    , FDescriptionEdit(new QPlainTextEdit(Body()))
{
    setObjectName(QStringLiteral("FormNewAssociation"));
    setMinimumWidth(440);
    FTitle->setObjectName(QStringLiteral("dlgTitle"));
    FDescription->setObjectName(QStringLiteral("dlgDescription"));
    FFromLabel->setObjectName(QStringLiteral("LblFrom"));
    FBrowseFrom->setObjectName(QStringLiteral("BtnBrowseFrom"));
    FFromCaption->setObjectName(QStringLiteral("FromCaptionEdit"));
    FBrowseTo->setObjectName(QStringLiteral("BtnBrowseTo"));
    FToCaption->setObjectName(QStringLiteral("ToCaptionEdit"));
    FFromImage->setObjectName(QStringLiteral("ImgFrom"));
    FToImage->setObjectName(QStringLiteral("ImgTo"));
    FDirTop->setObjectName(QStringLiteral("BtnDirTop"));
    FDirBottom->setObjectName(QStringLiteral("BtnDirBottom"));
    FCaption->setObjectName(QStringLiteral("cboCaption"));
    FStrength->setObjectName(QStringLiteral("StrengthEdit"));
    FDescriptionEdit->setObjectName(QStringLiteral("DescriptionEdit"));
    FOkButton->setText(GetLocalizedText(2, QStringLiteral("&OK")));
    FCancelButton->setText(GetLocalizedText(3, QStringLiteral("&Cancel")));

    FTitle->setStyleSheet(QStringLiteral("font-weight: bold"));
    FDescription->setWordWrap(true);
    FTitle->setText(GetLocalizedText(40, QStringLiteral("Create a new Association")));
    // The replacement runs on the result of the lookup, so a carriage return in a translated text
    // becomes a line break as well.
    FDescription->setText(GetLocalizedText(41,
        QStringLiteral("Use this form to associate two items. Using associations you integrate new knowledge into "
                       "your knowledgebase and make related items very quick and easy to find.\rClick on the "
                       "\"Item 2\" button to select the item to link to. "))
                              .replace(QLatin1Char('\r'), QLatin1Char('\n')));
    FFromLabel->setText(GetLocalizedText(42, QStringLiteral("Item 1:")));
    // Uses the same text as the label but drops the colon, so "Item 1:" reads "Item 1" on the
    // button.
    FBrowseFrom->setText(GetLocalizedText(42, QStringLiteral("Item 1:")).remove(QLatin1Char(':')));
    FBrowseFrom->setToolTip(QStringLiteral("Click to select the starting node for the association."));
    // The first item is fixed when creating. The modifying dialog shows this button and hides the
    // label instead.
    FBrowseFrom->hide();
    FBrowseTo->setText(GetLocalizedText(43, QStringLiteral("Item 2")));
    FBrowseTo->setToolTip(QStringLiteral("Click to select the ending node for the association."));
    for (QLabel* caption : { FFromCaption, FToCaption }) {
        caption->setFrameShape(QFrame::StyledPanel);
        caption->setMinimumWidth(240);
    }
    auto* line = new QFrame(Body());
    line->setObjectName(QStringLiteral("ShpLine"));
    line->setFrameShape(QFrame::VLine);
    line->setMinimumHeight(18);
    for (QToolButton* tip : { FDirTop, FDirBottom })
        tip->setAutoRaise(true);
    auto* hint = new QLabel(
        QStringLiteral("Specify the direction of the relationship by clicking on the tips of  the connecting line to "
                       "add/remove arrows."),
        Body());
    hint->setObjectName(QStringLiteral("LblArrowHint"));
    hint->setWordWrap(true);
    FCaption->setEditable(true);
    // Pressing Enter must not add the typed text to the list, because Save treats a caption
    // missing from the list as new and stores it among the defaults.
    FCaption->setInsertPolicy(QComboBox::NoInsert);
    // Has to come after setEditable(true): a combo box that is not editable has no line edit and
    // returns null here.
    FCaption->lineEdit()->setMaxLength(MaxCaptionLength);
    // Entries are added in order of strength, so the index of an entry is the strength itself.
    // Save and the modifying dialog's Initialize rely on this. Strength 3, for example, takes text
    // 55, "Moderate".
    for (int strength = 0; strength <= 5; ++strength) {
        static const char* const names[]
            = { "Not rated", "Very weak", "Weak", "Moderate", "Strong", "Very strong" };
        FStrength->addItem(
            OxAssnStrengthIcon(strength), GetLocalizedText(52 + strength, QString::fromLatin1(names[strength])));
    }
    auto* editList = new QPushButton(GetLocalizedText(45, QStringLiteral("Edit List")), Body());
    editList->setObjectName(QStringLiteral("BtnEditList"));
    auto* descriptionLabel = new QLabel(GetLocalizedText(51, QStringLiteral("Description:")), Body());
    descriptionLabel->setObjectName(QStringLiteral("LblDescription"));
    // The description is kept, not shown.
    descriptionLabel->hide();
    // The hidden editor still carries data: the modifying dialog loads the stored description into
    // it and Save reads it back, so an existing description survives an edit of the other fields.
    FDescriptionEdit->hide();

    auto* layout = new QVBoxLayout(Body());
    layout->addWidget(FTitle);
    layout->addWidget(FDescription);
    auto* grid = new QGridLayout;
    grid->addWidget(FFromLabel, 0, 0);
    // Shares the grid cell of the label above; only one of the two is meant to be visible at a
    // time.
    grid->addWidget(FBrowseFrom, 0, 0);
    grid->addWidget(FFromImage, 0, 1);
    grid->addWidget(FFromCaption, 0, 2);
    auto* tips = new QVBoxLayout;
    // Without spacing, the two tip buttons and the line between them read as one arrow.
    tips->setSpacing(0);
    tips->addWidget(FDirTop, 0, Qt::AlignHCenter);
    tips->addWidget(line, 0, Qt::AlignHCenter);
    tips->addWidget(FDirBottom, 0, Qt::AlignHCenter);
    grid->addLayout(tips, 1, 1);
    grid->addWidget(hint, 1, 2);
    grid->addWidget(FBrowseTo, 2, 0);
    grid->addWidget(FToImage, 2, 1);
    grid->addWidget(FToCaption, 2, 2);
    layout->addLayout(grid);
    auto* form = new QGridLayout;
    auto* captionLabel = new QLabel(GetLocalizedText(44, QStringLiteral("Caption:")), Body());
    captionLabel->setObjectName(QStringLiteral("LblCaption"));
    captionLabel->setBuddy(FCaption);
    form->addWidget(captionLabel, 0, 0);
    form->addWidget(FCaption, 0, 1);
    form->addWidget(editList, 0, 2);
    auto* strengthLabel = new QLabel(GetLocalizedText(50, QStringLiteral("Strength:")), Body());
    strengthLabel->setObjectName(QStringLiteral("LblStrength"));
    strengthLabel->setBuddy(FStrength);
    form->addWidget(strengthLabel, 1, 0);
    form->addWidget(FStrength, 1, 1);
    form->addWidget(descriptionLabel, 2, 0);
    form->addWidget(FDescriptionEdit, 2, 1, 1, 2);
    layout->addLayout(form);

    // The default way to pick a relationship, kept in a member so that it can be replaced. A
    // replacement must keep the contract: return true only with a usable id in "chosen", and false
    // when the user cancels or selects nothing. Here "chosen" is left untouched in the false case.
    PickRelship = [this](const TOxRQId& start, TOxRQId& chosen) {
        std::unique_ptr<TFormKOBrowser> picker(TFormOxBase::Create<TFormKOBrowser>(MainCmdContext(), this));
        picker->Core().SelectedRelshipRQId = start;
        if (picker->ShowModal() != mrOk || picker->Core().SelectedRelshipRQId == NullRQId)
            return false;
        chosen = picker->Core().SelectedRelshipRQId;
        return true;
    };
    connect(FBrowseTo, &QPushButton::clicked, this, &TFormNewAssociation::ChooseItem2);
    connect(FDirTop, &QToolButton::clicked, this, &TFormNewAssociation::ToggleArrowAtItem1);
    connect(FDirBottom, &QToolButton::clicked, this, &TFormNewAssociation::ToggleArrowAtItem2);
    connect(editList, &QPushButton::clicked, this, &TFormNewAssociation::EditCaptionList);
    // These handlers drive the form: Initialize fills it, Validate decides through "allow" whether
    // OK may proceed, and Save collects the result. Cancelling is always allowed and is recorded
    // in ClosedByCancel.
    DlgConfig()->OnInitialize = [this](QObject*) { Initialize(); };
    DlgConfig()->OnValidate = [this](QObject*, bool& allow) { allow = Validate(); };
    DlgConfig()->OnUpdate = [this](QObject*) { Save(); };
    DlgConfig()->OnHelp = [](QObject*, int) { OxShowHelp(AssnHelpContext); };
    DlgConfig()->OnCancel = [this](QObject*, bool& allow) {
        allow = true;
        ClosedByCancel = true;
    };
}

void TFormNewAssociation::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
    setWindowTitle(GetLocalizedText(39, QStringLiteral("New Association")));
}

// A caption that is not empty makes Initialize keep it instead of looking up the holding
// relationship; an empty one asks for the lookup. Initialize stores the caption it finds through
// here too, so a later run keeps that one.
void TFormNewAssociation::SetFromItemCaption(const QString& caption)
{
    FFromCaption->setText(caption);
    FHasFromCaption = !caption.isEmpty();
}

QString TFormNewAssociation::FromCaption() const
{
    return FFromCaption->text();
}

QString TFormNewAssociation::ToCaption() const
{
    return FToCaption->text();
}

TOxRQId TFormNewAssociation::LastItem2Relship()
{
    return GLastItem2Relship;
}

// Resets the shared starting point, so the next picker for item 2 opens with a null id.
void TFormNewAssociation::ForgetLastItem2Relship()
{
    GLastItem2Relship = NullRQId;
}

// A null item clears the picture, which is how the form shows that nothing has been chosen.
void TFormNewAssociation::ShowItem(
    QLabel* caption, QLabel* image, const QString& text, const std::shared_ptr<IOxCvItem>& item)
{
    caption->setText(text);
    image->setPixmap(item ? OxItemIconOf(*item).pixmap(16, 16) : QPixmap());
}

// Redraws both tips from the two flags. Call it after changing either flag, since nothing else
// updates the icons.
void TFormNewAssociation::ShowArrows()
{
    FDirTop->setIcon(ArrowIcon(ArrowAtItem1, true));
    FDirBottom->setIcon(ArrowIcon(ArrowAtItem2, false));
}

// Prepares an empty association starting at FromItemRQId. The first item is checked before the
// other fields are reset, so a null or unknown id ends in a message and leaves those fields as
// they were.
void TFormNewAssociation::Initialize()
{
    ClosedByCancel = false;
    FBrowseTo->setFocus();
    try {
        if (FromItemRQId == NullRQId)
            throw EOxCmdHException(QStringLiteral("FormNewAssociation: Originating end of association needs to be "
                                                  "configured before showing this form"),
                OxCmdErrUnexpectedType);
        auto item = FindItem(FromItemRQId);
        if (!item)
            RaiseItemNotFound(FromItemRQId);
        if (!FHasFromCaption)
            SetFromItemCaption(HoldingRelship(item)->GetCaption());
        ShowItem(FFromCaption, FFromImage, FFromCaption->text(), item);
        ShowItem(FToCaption, FToImage, QString(), nullptr);
        // The null id marks the second item as not chosen yet; Validate refuses to go on until
        // ChooseItem2 replaces it.
        ToItemRQId = NullRQId;
        ArrowAtItem1 = true;
        ArrowAtItem2 = true;
        ShowArrows();
        FStrength->setCurrentIndex(0);
        FCaption->clear();
        FCaption->addItems(OxReadItemAssnCaptions(item));
        // Filling an empty combo box selects its first entry. Clearing the index and the text
        // makes the user choose or type a caption, as Validate rejects an empty one.
        FCaption->setCurrentIndex(-1);
        FCaption->setEditText(QString());
        FDescriptionEdit->clear();
    } catch (const std::exception& error) {
        ShowExceptionMessage(error, AssnHelpContext);
    }
}

// Resolves a picked relationship to the item at its "to" end. An unknown relationship or item
// raises an exception, while picking the item at the other end of the association shows a message
// and returns null. Callers take null as "keep the current choice".
std::shared_ptr<IOxCvItem> TFormNewAssociation::ChosenItem(const TOxRQId& relshipId, const TOxRQId& otherEnd)
{
    auto relationship = FindRelship(relshipId);
    if (!relationship)
        RaiseRelshipNotFound(relshipId);
    if (relationship->GetToItemRQId() == otherEnd) {
        OxMessageDlg(SelfAssociationText(), mtError, mbOK);
        return nullptr;
    }
    auto item = FindItem(relationship->GetToItemRQId());
    if (!item)
        RaiseItemNotFound(relationship->GetToItemRQId());
    return item;
}

void TFormNewAssociation::ChooseItem2()
{
    try {
        TOxRQId chosen;
        if (!PickRelship || !PickRelship(GLastItem2Relship, chosen))
            return;
        // Remembered before the item is checked, so even a refused pick is where the next picker
        // starts.
        GLastItem2Relship = chosen;
        auto item = ChosenItem(chosen, FromItemRQId);
        if (!item)
            return;
        ToItemRQId = item->GetRQId();
        // The text shown is the caption of the relationship that was picked, not one looked up
        // from the item.
        ShowItem(FToCaption, FToImage, FindRelship(chosen)->GetCaption(), item);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error, AssnHelpContext);
    }
}

void TFormNewAssociation::ToggleArrowAtItem1()
{
    ArrowAtItem1 = !ArrowAtItem1;
    ShowArrows();
}

void TFormNewAssociation::ToggleArrowAtItem2()
{
    ArrowAtItem2 = !ArrowAtItem2;
    ShowArrows();
}

// Opens the default caption list and reloads the combo box only if the user confirmed actual
// changes. The box then holds the default captions, also in the creating dialog, where it was
// first filled with captions read for the item.
void TFormNewAssociation::EditCaptionList()
{
    std::unique_ptr<TFormAssnCaptionList> list(TFormOxBase::Create<TFormAssnCaptionList>(this));
    if (list->ShowModal() != mrOk || !list->IsModified() || !list->Items)
        return;
    // Taken before clear(), which also empties the edit text of the box.
    const QString typed = FCaption->currentText();
    FCaption->clear();
    FCaption->addItems(*list->Items);
    // A newly added caption is presumably wanted now, so the first one is selected; with removals
    // only, the typed text is put back.
    if (!list->Added().isEmpty())
        FCaption->setCurrentIndex(FCaption->findText(list->Added().first()));
    else
        FCaption->setEditText(typed);
}

bool TFormNewAssociation::Validate()
{
    try {
        // Trims the field itself and not a copy, so that Save, which reads the field again, stores
        // the trimmed caption. A caption of blanks counts as empty.
        FCaption->setEditText(FCaption->currentText().trimmed());
        if (FCaption->currentText().isEmpty()) {
            ErrorBox(47, QStringLiteral("Please enter a name for the association in the \"Caption\" field"));
            return false;
        }
        if (ToItemRQId == NullRQId) {
            ErrorBox(48,
                QStringLiteral("Please use the \"Browse\" button to select the second item of the association"));
            return false;
        }
        // ChosenItem refuses equal ends at the moment of picking; this compares the final ids once
        // more before they are accepted.
        if (ToItemRQId == FromItemRQId) {
            OxMessageDlg(SelfAssociationText(), mtError, mbOK);
            return false;
        }
        return true;
    } catch (const std::exception& error) {
        ShowExceptionMessage(error, AssnHelpContext);
        return false;
    }
}

// Copies the widgets into the Assn fields, from which the result is taken. It repeats none of the
// checks and relies on Validate having run.
void TFormNewAssociation::Save()
{
    try {
        AssnCaption = FCaption->currentText();
        AssnStrength = FStrength->currentIndex();
        AssnDirection = OxAssnDirectionOf(ArrowAtItem1, ArrowAtItem2);
        AssnDescription = FDescriptionEdit->toPlainText();
        // The match covers the whole text and respects case: with "Cites" in the list, "cites" is
        // new and gets added to the defaults. The comparison is with the entries of the combo box,
        // not with the stored defaults.
        if (FCaption->findText(AssnCaption, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0)
            OxAddDefaultAssnCaption(AssnCaption);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error, AssnHelpContext);
    }
}

// Reuses the complete layout of the creating dialog, swapping the label of item 1 for its button
// so that both ends can be changed.
TFormModifyAssociation::TFormModifyAssociation(QWidget* parent)
    : TFormNewAssociation(parent)
{
    setObjectName(QStringLiteral("FormModifyAssociation"));
    FTitle->setText(GetLocalizedText(63, QStringLiteral("Association Properties")));
    FDescription->setText(GetLocalizedText(64,
        QStringLiteral("Use this form to view the details of the association and to edit its properties.\rYou can "
                       "also change one or both of the items which are linked together by clicking the \"Item 1\" "
                       "or \"Item 2\" buttons."))
                              .replace(QLatin1Char('\r'), QLatin1Char('\n')));
    FFromLabel->hide();
    FBrowseFrom->show();
    connect(FBrowseFrom, &QPushButton::clicked, this, &TFormModifyAssociation::ChooseItem1);
}

void TFormModifyAssociation::InitializeForm()
{
    // Calls the grandparent on purpose of the title: going through TFormNewAssociation would set
    // the "New Association" title first.
    TFormOxDlgBase::InitializeForm();
    setWindowTitle(GetLocalizedText(63, QStringLiteral("Association Properties")));
}

// Loads the association named by AssociationRQId. Both items and their holding relationships must
// be found before anything is displayed; a failure shows a message and closes the form.
void TFormModifyAssociation::Initialize()
{
    ClosedByCancel = false;
    FFromLabel->hide();
    try {
        if (AssociationRQId == NullRQId)
            throw EOxCvException(QStringLiteral("FormModifyAssociation: AssociationRQId is empty."), 0);
        auto relationship = FindRelship(AssociationRQId);
        // The cast gives null both for a relationship that was not found and for one that is not
        // an association, so a single check covers the two cases.
        auto association = std::dynamic_pointer_cast<IOxCvAssociation>(relationship);
        if (!association)
            RaiseRelshipNotFound(AssociationRQId);
        FromItemRQId = relationship->GetFromItemRQId();
        ToItemRQId = relationship->GetToItemRQId();
        auto from = FindItem(FromItemRQId);
        if (!from)
            RaiseItemNotFound(FromItemRQId);
        auto to = FindItem(ToItemRQId);
        if (!to)
            RaiseItemNotFound(ToItemRQId);
        auto fromHolding = HoldingRelship(from);
        // Gives the picker for item 1 its starting point, whereas item 2 uses the one shared
        // between forms.
        FromRelshipRQId = fromHolding->GetRQId();
        auto toHolding = HoldingRelship(to);
        setWindowTitle(GetLocalizedText(62, QStringLiteral("Properties of Association:")) + QStringLiteral(" \"")
            + relationship->GetCaption() + QLatin1Char('"'));
        ShowItem(FFromCaption, FFromImage, fromHolding->GetCaption(), from);
        ShowItem(FToCaption, FToImage, toHolding->GetCaption(), to);
        // Limits the stored value to the entries of the box: 9 would show as 5. Save reads the
        // index, so the limited value is what gets written back.
        FStrength->setCurrentIndex(qBound(0, int(association->GetStrength()), 5));
        ArrowAtItem1 = OxAssnArrowAtItem1(association->GetDirection());
        ArrowAtItem2 = OxAssnArrowAtItem2(association->GetDirection());
        ShowArrows();
        FCaption->clear();
        FCaption->addItems(OxReadDefaultAssnCaptions());
        // Set after the list is filled, because filling selects the first entry. The caption need
        // not be in the list; if it is not, Save adds it to the defaults.
        FCaption->setEditText(relationship->GetCaption());
        FDescriptionEdit->setPlainText(association->GetDescription());
    } catch (const std::exception& error) {
        ShowExceptionMessage(error, AssnHelpContext);
        // A failed load ends with the same modal result as a cancel, so this flag is what tells
        // the two apart.
        InitializationFailed = true;
        // Closes once the dialog is up, as cancelled.
        QMetaObject::invokeMethod(this, [this] { SetModalResult(mrCancel); }, Qt::QueuedConnection);
    }
}

// The counterpart of ChooseItem2: it tests the pick against item 2 and keeps its starting point in
// the form, not in the shared variable.
void TFormModifyAssociation::ChooseItem1()
{
    try {
        TOxRQId chosen;
        if (!PickRelship || !PickRelship(FromRelshipRQId, chosen))
            return;
        // As with item 2, the pick is remembered even if the item is then refused.
        FromRelshipRQId = chosen;
        auto item = ChosenItem(chosen, ToItemRQId);
        if (!item)
            return;
        FromItemRQId = item->GetRQId();
        ShowItem(FFromCaption, FFromImage, FindRelship(chosen)->GetCaption(), item);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error, AssnHelpContext);
    }
}

bool TFormModifyAssociation::Validate()
{
    try {
        FCaption->setEditText(FCaption->currentText().trimmed());
        if (FCaption->currentText().isEmpty()) {
            ErrorBox(47, QStringLiteral("Please enter a name for the association in the \"Caption\" field"));
            return false;
        }
        // An extra check compared with the creating dialog, because here the first item can be
        // changed too.
        if (FromItemRQId == NullRQId) {
            ErrorBox(65,
                QStringLiteral("Please use the \"Browse\" button to select the first item of the association"));
            return false;
        }
        if (ToItemRQId == NullRQId) {
            ErrorBox(48,
                QStringLiteral("Please use the \"Browse\" button to select the second item of the association"));
            return false;
        }
        if (ToItemRQId == FromItemRQId) {
            OxMessageDlg(SelfAssociationText(), mtError, mbOK);
            return false;
        }
        return true;
    } catch (const std::exception& error) {
        ShowExceptionMessage(error, AssnHelpContext);
        return false;
    }
}

void TFormModifyAssociation::Save()
{
    // Must come first: it fills the Assn fields that are written to the association below.
    TFormNewAssociation::Save();
    try {
        auto relationship = FindRelship(AssociationRQId);
        auto association = std::dynamic_pointer_cast<IOxCvAssociation>(relationship);
        if (!association)
            RaiseRelshipNotFound(AssociationRQId);
        // The caption and the two ends are written only when they differ from the stored values;
        // strength, direction and description are written on every save.
        if (relationship->GetCaption() != AssnCaption)
            relationship->SetCaption(AssnCaption);
        association->SetStrength(AssnStrength);
        association->SetDirection(quint8(AssnDirection));
        association->SetDescription(AssnDescription);
        if (relationship->GetFromItemRQId() != FromItemRQId)
            relationship->SetFromItemRQId(FromItemRQId);
        if (relationship->GetToItemRQId() != ToItemRQId)
            relationship->SetToItemRQId(ToItemRQId);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error, AssnHelpContext);
    }
}

TFormAssnCaptionList::TFormAssnCaptionList(QWidget* parent)
    : TFormStringListEdit(parent)
{
    setObjectName(QStringLiteral("FormAssnCaptionList"));
    SetTitle(GetLocalizedText(988, QStringLiteral("Edit the List of Captions")));
    SetDescription(GetLocalizedText(989,
        QStringLiteral("Use this form to add new items to, or remove items from the list of captions you can choose "
                       "from when creating or editing associations.")));
    FNewLabel->setText(GetLocalizedText(990, QStringLiteral("New Caption:")));
}

void TFormAssnCaptionList::InitializeForm()
{
    TFormStringListEdit::InitializeForm();
    setWindowTitle(GetLocalizedText(987, QStringLiteral("Association Caption List")));
}

// Items points at the member FCaptions, so it is valid only while this form exists.
// EditCaptionList therefore copies the entries before the form is destroyed.
void TFormAssnCaptionList::LoadItems()
{
    FCaptions = OxReadDefaultAssnCaptions();
    FCaptions.sort(Qt::CaseInsensitive);
    Items = &FCaptions;
}

void TFormAssnCaptionList::StoreItems()
{
    if (!IsModified())
        return;
    // Removals go before additions, so a caption present in both lists ends up stored.
    for (const QString& caption : Removed())
        OxDeleteDefaultAssnCaption(caption);
    for (const QString& caption : Added())
        OxAddDefaultAssnCaption(caption);
}

#include "moc_OxFormNewAssociation.cpp"
