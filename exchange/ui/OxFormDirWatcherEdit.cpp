/*
 * Edits one folder watch in a modal form that works on its own copy, FWatch. Initialize spreads
 * FWatch over the widgets, FParentRQId and FExtensionTexts; the browse and edit buttons change
 * only those, and Update gathers them back. Until Update runs, FWatch therefore still holds what
 * the caller put in. Validate refuses a form without a folder or a parent, and Update relies on
 * that, since it checks nothing itself. The folder and parent choosers are replaceable callbacks,
 * and the relationship picked last is shared between forms through a static.
 */
#include "OxFormDirWatcherEdit.h"

#include "OxDialogHeader.h"
#include "OxDlgConf.h"
#include "OxFormKOBrowser.h"
#include "OxFormSelectAppDataDir.h"
#include "OxLocalize.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvServices.h"
#include "OxUDirWatcherDlgRules.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsPaths.h"
#include "OxUMainWindow.h"
#include "OxUPrompt.h"

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

// The relationship an item picker chose last, kept for the next picker.
TOxRQId& LastPicked()
{
    // A static local lives until the program ends, so a form opened later can start from a choice
    // made in an earlier one. BrowseParent stores a new value by assigning through the returned
    // reference.
    static TOxRQId last;
    return last;
}

// Gives false both when there is no repositories controller and when the controller finds nothing
// for the id. BrowseParent asks this before it looks up an item or relationship, so an id from a
// repository that is not open is passed over.
bool RepositoryOpen(const QString& repositoryId)
{
    TOxCvRepositoriesCtlr* repositories = GetRepositoriesCtlr();
    return repositories && repositories->FindInfoSvcs(repositoryId);
}

} // namespace

TFormDirWatcherEdit::TFormDirWatcherEdit(QWidget* parent)
    : TFormOxDlgBase(parent)
{
    setObjectName(QStringLiteral("FormDirWatcherEdit"));
    auto* layout = new QVBoxLayout(Body());
    OxAddDialogHeader(Body(), layout);

    auto* folderGroup = new QGroupBox(Body());
    folderGroup->setObjectName(QStringLiteral("gbFolder"));
    auto* folderRow = new QHBoxLayout(folderGroup);
    FFolder = new QLineEdit(folderGroup);
    FFolder->setObjectName(QStringLiteral("edFolderPath"));
    FFolder->setReadOnly(true);
    FBrowseFolder = new QPushButton(folderGroup);
    FBrowseFolder->setObjectName(QStringLiteral("btnBrowseFolder"));
    folderRow->addWidget(FFolder, 1);
    folderRow->addWidget(FBrowseFolder);
    layout->addWidget(folderGroup);

    auto* parentGroup = new QGroupBox(Body());
    parentGroup->setObjectName(QStringLiteral("gbParent"));
    auto* parentRow = new QHBoxLayout(parentGroup);
    FParent = new QLineEdit(parentGroup);
    FParent->setObjectName(QStringLiteral("edParentItem"));
    FParent->setReadOnly(true);
    FBrowseParent = new QPushButton(parentGroup);
    FBrowseParent->setObjectName(QStringLiteral("btnBrowseParent"));
    parentRow->addWidget(FParent, 1);
    parentRow->addWidget(FBrowseParent);
    layout->addWidget(parentGroup);

    FSubfolders = new QCheckBox(Body());
    FSubfolders->setObjectName(QStringLiteral("cbSubfolders"));
    layout->addWidget(FSubfolders);

    auto* filterGroup = new QGroupBox(Body());
    filterGroup->setObjectName(QStringLiteral("gbFilter"));
    auto* filter = new QGridLayout(filterGroup);
    // The three radio buttons share filterGroup as their parent, which makes Qt treat them as one
    // exclusive set: checking one unchecks the others.
    FAccept = new QRadioButton(filterGroup);
    FAccept->setObjectName(QStringLiteral("rbAccept"));
    FDeny = new QRadioButton(filterGroup);
    FDeny->setObjectName(QStringLiteral("rbDeny"));
    FAll = new QRadioButton(filterGroup);
    FAll->setObjectName(QStringLiteral("rbAll"));
    auto* extnLabel = new QLabel(filterGroup);
    extnLabel->setObjectName(QStringLiteral("lblExtensions"));
    FExtensions = new QListWidget(filterGroup);
    FExtensions->setObjectName(QStringLiteral("lbExtensions"));
    FEditExtensions = new QPushButton(filterGroup);
    FEditExtensions->setObjectName(QStringLiteral("btnEditExtensions"));
    filter->addWidget(FAccept, 0, 0);
    filter->addWidget(FDeny, 1, 0);
    filter->addWidget(FAll, 2, 0);
    filter->addWidget(extnLabel, 0, 1);
    // The list spans rows 1 to 3, so it reaches one row below the last radio button, which sits in
    // row 2.
    filter->addWidget(FExtensions, 1, 1, 3, 1);
    filter->addWidget(FEditExtensions, 1, 2);
    layout->addWidget(filterGroup);

    FDuplicates = new QCheckBox(Body());
    FDuplicates->setObjectName(QStringLiteral("cbAllowDuplicates"));
    FEnabled = new QCheckBox(Body());
    FEnabled->setObjectName(QStringLiteral("cbEnabled"));
    layout->addWidget(FDuplicates);
    layout->addWidget(FEnabled);

    // The window title is read when the chooser opens, not here, so a title set later by
    // InitializeForm is the one used.
    SelectFolder = [this](const QString& start, QString& chosen) {
        return OxSelectDirectory(this, windowTitle(), start, chosen);
    };
    // chosen is written only when the picker ends with OK and a relationship is selected; on false
    // the caller's value stays as it was. The unique_ptr deletes the picker on each way out,
    // without waiting for this form to go.
    SelectParent = [this](const TOxRQId& preselect, TOxRQId& chosen) {
        std::unique_ptr<TFormKOBrowser> picker(TFormOxBase::Create<TFormKOBrowser>(MainCmdContext(), this));
        picker->Core().SelectedRelshipRQId = preselect;
        // New files go under folders above all.
        picker->Core().ItemTypes = TOxKOBrowserCore::DefaultItemTypes | (1u << OxItemTypeFolder);
        if (picker->ShowModal() != mrOk || picker->Core().SelectedRelshipRQId == NullRQId)
            return false;
        chosen = picker->Core().SelectedRelshipRQId;
        return true;
    };
    connect(FBrowseFolder, &QPushButton::clicked, this, &TFormDirWatcherEdit::BrowseFolder);
    connect(FBrowseParent, &QPushButton::clicked, this, &TFormDirWatcherEdit::BrowseParent);
    connect(FEditExtensions, &QPushButton::clicked, this, &TFormDirWatcherEdit::EditExtensions);
    // Changing the choice toggles two buttons, one off and one on, so FilterChanged can run twice.
    // That is harmless because it reads the current state and ignores which button sent the
    // signal.
    for (QRadioButton* button : { FAccept, FDeny, FAll })
        connect(button, &QRadioButton::toggled, this, &TFormDirWatcherEdit::FilterChanged);
    DlgConfig()->OnInitialize = [this](QObject*) { Initialize(); };
    DlgConfig()->OnValidate = [this](QObject*, bool& allow) { Validate(allow); };
    DlgConfig()->OnHelp = [](QObject*, int) { OxShowHelp(138); };
    DlgConfig()->OnUpdate = [this](QObject*) { Update(); };

    // Texts, set here so that a form made without InitializeForm still reads.
    folderGroup->setTitle(GetLocalizedText(1646, QStringLiteral(" Folder path ")));
    parentGroup->setTitle(GetLocalizedText(1647, QStringLiteral(" Parent Item ")));
    filterGroup->setTitle(GetLocalizedText(1648, QStringLiteral(" File type filter ")));
    FAccept->setText(GetLocalizedText(1649, QStringLiteral("Accept files matching extensions")));
    FDeny->setText(GetLocalizedText(1650, QStringLiteral("Deny files matching extensions")));
    FAll->setText(GetLocalizedText(1651, QStringLiteral("Accept all file extensions")));
    extnLabel->setText(GetLocalizedText(1652, QStringLiteral("File extension filter:")));
    // The English texts use different shortcut letters, Alt+B for the folder and Alt+R for the
    // parent. With the same letter on both, the shortcut would be ambiguous.
    FBrowseFolder->setText(GetLocalizedText(1653, QStringLiteral("&Browse")));
    FBrowseParent->setText(GetLocalizedText(1654, QStringLiteral("B&rowse")));
    FEditExtensions->setText(GetLocalizedText(1655, QStringLiteral("&Edit")));
    FEnabled->setText(GetLocalizedText(1656, QStringLiteral("Enabled")));
    FSubfolders->setText(GetLocalizedText(1657, QStringLiteral("Include subfolders")));
    FDuplicates->setText(GetLocalizedText(1658, QStringLiteral("Allow duplicate items (same file path)")));
    setMinimumWidth(520);
}

void TFormDirWatcherEdit::InitializeForm()
{
    // The base goes first, so the button text and titles set below are the ones that remain.
    TFormOxDlgBase::InitializeForm();
    FOkButton->setText(GetLocalizedText(2, QStringLiteral("&OK")));
    setWindowTitle(GetLocalizedText(1643, QStringLiteral("Edit Folder Watch")));
    OxSetDialogHeader(this, GetLocalizedText(1644, QStringLiteral("Edit Folder Watch")),
        GetLocalizedText(1645,
            QStringLiteral("Select/change folder to watch, as well as the parent item in which automatically "
                           "created file items will be created.")));
}

void TFormDirWatcherEdit::Initialize()
{
    try {
        FFolder->setText(FWatch.FolderPath);
        FParentRQId = FWatch.ParentRQId;
        // A null parent shows as empty text and is not looked up.
        FParent->setText(FParentRQId == NullRQId ? QString() : OxDirWatcherParentText(FParentRQId));
        ShowExtensions(FWatch.Extensions());
        // The mode is derived from two values. AcceptList wins even with an empty list; without
        // it, no extensions means All, and a list such as "tmp" means Deny.
        if (FWatch.AcceptList)
            FAccept->setChecked(true);
        else if (FWatch.Extensions().isEmpty())
            FAll->setChecked(true);
        else
            FDeny->setChecked(true);
        // The toggled signal comes only when a button changes state, so this call sets the list
        // and its button even if the right choice was already checked.
        FilterChanged();
        FSubfolders->setChecked(FWatch.IncludeSubfolders);
        FDuplicates->setChecked(FWatch.AllowDuplicates);
        FEnabled->setChecked(FWatch.Enabled);
        FBrowseFolder->setFocus();
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
        // The zero timer puts the cancel off until control is back in the event loop, so the form
        // is not closed from inside its own initialization.
        QTimer::singleShot(0, this, [this] { SetModalResult(mrCancel); });
    }
}

// Keeps FExtensionTexts and the visible list in step. EditExtensions and Update read
// FExtensionTexts, not the widget, so a change made to the widget alone would be lost.
void TFormDirWatcherEdit::ShowExtensions(const QStringList& extensions)
{
    FExtensionTexts = extensions;
    FExtensions->clear();
    FExtensions->addItems(extensions);
}

void TFormDirWatcherEdit::FilterChanged()
{
    // Only the controls are disabled under All. FExtensionTexts is kept, so going back to Accept
    // or Deny in the same session finds the same extensions.
    const bool listed = !FAll->isChecked();
    FExtensions->setEnabled(listed);
    FEditExtensions->setEnabled(listed);
}

void TFormDirWatcherEdit::BrowseFolder()
{
    try {
        QString start = FFolder->text();
        if (start.isEmpty())
            start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QString chosen;
        // An unset callback is tested first because calling an empty std::function throws.
        // Cancelling or an empty answer leaves the old folder in place.
        if (!SelectFolder || !SelectFolder(start, chosen) || chosen.isEmpty())
            return;
        // Cleaning comes before the root test, so that test sees the resolved form:
        // "/data/../docs/" becomes "/docs", and "/data/.." becomes "/".
        chosen = QDir::cleanPath(chosen);
        if (OxIsSystemRootFolder(chosen)) {
            OxMessageDlg(GetLocalizedText(1662, QStringLiteral("Please select a lower level folder.")), mtError, mbOK);
            return;
        }
        FFolder->setText(chosen);
    } catch (const std::exception& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
}

// The form stores an item, but the picker works with relationships, so this converts both ways:
// from the current parent to a relationship to preselect, then from the chosen relationship to the
// item it points to.
void TFormDirWatcherEdit::BrowseParent()
{
    try {
        TOxRQId preselect;
        if (FParentRQId != NullRQId && RepositoryOpen(FParentRQId.ReposId)) {
            if (const auto item = FindItem(FParentRQId)) {
                // An item can be held in several places; the first holding relationship that
                // points to it is taken. If there is none, preselect keeps its default value.
                auto parents = item->GetRelationshipsIterator(OxNaturesHolding, OxDirectionsToItem);
                parents->First();
                if (!parents->IsDone() && parents->GetCurrent())
                    preselect = parents->GetCurrent()->GetRQId();
            }
        } else if (LastPicked() != NullRQId && RepositoryOpen(LastPicked().ReposId) && FindRelship(LastPicked())) {
            // Reached only when the form has no parent yet or the parent's repository is not open.
            // A current parent that is merely not found does not fall back to this.
            preselect = LastPicked();
        }
        TOxRQId chosen;
        if (!SelectParent || !SelectParent(preselect, chosen))
            return;
        // The lines below use relationship without another test, so RaiseRelshipNotFound must not
        // return. LastPicked and the form's parent are changed only after the lookup has
        // succeeded.
        const auto relationship = FindRelship(chosen);
        if (!relationship)
            RaiseRelshipNotFound(chosen);
        LastPicked() = chosen;
        FParentRQId = relationship->GetToItemRQId();
        // The path is built from the chosen relationship, so it shows the place the user picked
        // even if the item is held elsewhere too.
        FParent->setText(GetItemPathText(relationship, QLatin1Char('/'), false, false));
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

void TFormDirWatcherEdit::EditExtensions()
{
    QString text = FExtensionTexts.join(QLatin1Char(','));
    if (!OxInputQuery(GetLocalizedText(1659, QStringLiteral("File Extensions Filter")),
            QStringLiteral("Extensions, separated by commas:"), text))
        return;
    // A scratch watch passes the input through the same SetExtensions that Update uses, so the
    // list shows what will be stored. Empty parts are dropped before that: "txt,,doc" gives "txt"
    // and "doc". FWatch is not touched.
    TOxDirWatcher cleaned;
    cleaned.SetExtensions(text.split(QLatin1Char(','), Qt::SkipEmptyParts));
    if (cleaned.Extensions() != FExtensionTexts)
        ShowExtensions(cleaned.Extensions());
}

// Only ever sets allow to false, so the caller has to pass it in as true. The folder is checked
// first and returns at once, which gives one message at a time; a folder of blanks counts as
// empty.
void TFormDirWatcherEdit::Validate(bool& allow)
{
    if (FFolder->text().trimmed().isEmpty()) {
        OxMessageDlg(GetLocalizedText(1660, QStringLiteral("The folder path is not valid")), mtError, mbOK);
        allow = false;
        return;
    }
    if (FParentRQId == NullRQId) {
        OxMessageDlg(GetLocalizedText(1661, QStringLiteral("Choose a parent item")), mtError, mbOK);
        allow = false;
    }
}

void TFormDirWatcherEdit::Update()
{
    FWatch.FolderPath = FFolder->text().trimmed();
    FWatch.ParentRQId = FParentRQId;
    FWatch.AcceptList = FAccept->isChecked();
    // All is stored as AcceptList false plus an empty list, which Initialize reads back as All.
    // Deny with no extensions is stored the same way and so also comes back as All, while Accept
    // with an empty list stays Accept.
    FWatch.SetExtensions(FAll->isChecked() ? QStringList() : FExtensionTexts);
    FWatch.IncludeSubfolders = FSubfolders->isChecked();
    FWatch.AllowDuplicates = FDuplicates->isChecked();
    FWatch.Enabled = FEnabled->isChecked();
}
#include "moc_OxFormDirWatcherEdit.cpp"
