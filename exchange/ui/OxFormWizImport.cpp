/*
 * Runs a bundlet import as a wizard, or unattended with the form moved off the screen. Leaving the
 * source page loads the file into a shared loader and builds a check tree from it. Child nodes are
 * read from the loader when a node is expanded, so the loaded document must outlive the tree. The
 * remaining pages collect the target item, the folder, the options and the discussion identity.
 * Finishing copies all of that and the tick states into an import run, which reports back through
 * callbacks while a progress dialog is up. Unattended use skips the pages: initialization loads
 * the file and posts the same import to the event loop.
 */
#include "OxFormWizImport.h"

#include "OxDMGlobalSettings.h"
#include "OxDlgConf.h"
#include "OxFormImportFileAccept.h"
#include "OxFormKOBrowser.h"
#include "OxFormMain.h"
#include "OxFormPersistence.h"
#include "OxFormProgress.h"
#include "OxFormSelectAppDataDir.h"
#include "OxItemIcons.h"
#include "OxLocalize.h"
#include "OxUAppFolders.h"
#include "OxUAppServices.h"
#include "OxUBundletLoader.h"
#include "OxUCmdHooks.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUImportRun.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdHPaste.h"
#include "OxUMainSettings.h"
#include "OxUPrompt.h"
#include "OxUShellServices.h"
#include "OxUToolsPath.h"
#include "OxUndoRedo.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>

namespace {

// Returns a reference to the one slot holding the live wizard, so the constructor and destructor
// can assign through it. Null means that no wizard is open.
TFormWizImport*& OpenWizard()
{
    static TFormWizImport* open = nullptr;
    return open;
}

// Row i belongs to check box FOptions[i], so the row order ties the boxes, the saved settings and
// ImportFlags together. The first column also forms the settings key, for example
// "chkOverwrite.Checked"; renaming it loses the value a user had stored.
const TOxWizardOption Options[] = {
    { "chkOverwrite", OxExpImpFlagOverwrite, "Overwrite existing items and associations", true, true },
    { "chkImpAssociations", OxExpImpFlagAssociations, "Import associations", true, true },
    { "chkImpRatings", OxExpImpFlagRatings, "Import item ratings", false, true },
    { "chkImpViewDurns", OxExpImpFlagViewingDurations, "Import item viewing durations", false, true },
    { "chkImpKeywords", OxExpImpFlagKeywordIndex, "Import keywork index", true, true },
    { "chkImpHighlights", OxExpImpFlagWebHighlights, "Import webpage highlights", true, true },
    { "chkImpReposAsFldrs", OxExpImpFlagRepositoriesAsFolders, "Import repositories as folders", true, true },
    { "chkImpLocalFiles", OxExpImpFlagLocalFileContent, "Import local file content (not just the file path/URL)", true,
        true },
    { "chkImpCAttribs", OxExpImpFlagCustomAttributes, "Import custom attributes", true, false },
};

// Answers null when the hook is not set or does not give a widget. The wizard is then created
// without a parent, and RunImport leaves out the virus scan settings.
QWidget* MainWindowWidget()
{
    return qobject_cast<QWidget*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
}

// An empty string stands for "no repositories controller".
QString DefaultRootItemId()
{
    TOxCvRepositoriesCtlr* repositories = GetRepositoriesCtlr();
    return repositories ? GetReposRootItemId(repositories->GetDefaultRepositoryId()) : QString();
}

} // namespace

// Builds the pages in the order of their numbers, since PageChanging compares those numbers to
// tell forward from back. Loading and default values are left to Initialize, which runs later,
// once the caller has set HandedOverPath, Quiet and Target.
TFormWizImport::TFormWizImport(QWidget* parent)
    : TFormOxWizardBase(parent)
    , FLoader(std::make_unique<TOxBundletLoader>())
{
    // Throwing here leaves the slot with the first wizard: the destructor does not run for an
    // object whose constructor did not complete.
    if (OpenWizard())
        throw EOxImportWizAlreadyExists(
            QStringLiteral("Only one instance of the import wizard may be active at a time."));
    OpenWizard() = this;
    setObjectName(QStringLiteral("FormWizImport"));

    OxAddWizardTextPage(this, QStringLiteral("PageFirst"),
        QStringLiteral("Welcome to the Data Import Wizard.\n\nThis wizard brings the items of a bundlet (a file "
                       "exported by this or another Corvelle user) into your knowledge tree. Click \"Next\" to "
                       "go on, \"Cancel\" to leave the wizard, or \"Finish\" once you have made your choices."));

    QWidget* source = OxAddWizardTextPage(
        this, QStringLiteral("PageSourceFile"), QStringLiteral("Choose the bundlet file to import."));
    auto* sourceRow = new QHBoxLayout;
    FSource = new QLineEdit(source);
    FSource->setObjectName(QStringLiteral("edSourceFile"));
    auto* browseSource = new QPushButton(QStringLiteral("B&rowse"), source);
    browseSource->setObjectName(QStringLiteral("btnBrowseSource"));
    sourceRow->addWidget(FSource, 1);
    sourceRow->addWidget(browseSource);
    // The cast is unchecked and relies on the page's layout being a QVBoxLayout. The same holds
    // for the other pages extended below.
    static_cast<QVBoxLayout*>(source->layout())->insertLayout(1, sourceRow);
    connect(browseSource, &QPushButton::clicked, this, &TFormWizImport::BrowseSource);

    QWidget* selection = OxAddWizardTextPage(this, QStringLiteral("PageItemSelection"),
        QStringLiteral("Select the items you want to import by checking the appropriate boxes."));
    FTree = OxAddCheckTreePage(selection, QStringLiteral("tvItems"), false);
    // A level of the tree is created when its parent is opened, so a big bundlet does not need all
    // its nodes up front.
    connect(FTree, &QTreeWidget::itemExpanded, this, &TFormWizImport::FillChildren);

    QWidget* parentPage = OxAddWizardTextPage(this, QStringLiteral("PageParentItem"),
        QStringLiteral("Use the \"Browse\" button to select an item in your knowledge tree under which the imported "
                       "items will be placed."));
    auto* parentRow = new QHBoxLayout;
    FParent = new QLineEdit(parentPage);
    FParent->setObjectName(QStringLiteral("edParentItem"));
    // Typing is shut off because the field merely displays a caption. The real choice is Target,
    // which BrowseParent sets together with this text.
    FParent->setReadOnly(true);
    auto* browseParent = new QPushButton(QStringLiteral("B&rowse"), parentPage);
    browseParent->setObjectName(QStringLiteral("btnBrowseParent"));
    parentRow->addWidget(FParent, 1);
    parentRow->addWidget(browseParent);
    static_cast<QVBoxLayout*>(parentPage->layout())->insertLayout(1, parentRow);
    connect(browseParent, &QPushButton::clicked, this, &TFormWizImport::BrowseParent);

    QWidget* folderPage = OxAddWizardTextPage(this, QStringLiteral("PageLocalDirSelection"),
        QStringLiteral("Local files that the bundlet carries are placed in this folder (their names made unique "
                       "there), unless you choose to put them back where they were."));
    auto* folderRow = new QHBoxLayout;
    FFolder = new QLineEdit(folderPage);
    FFolder->setObjectName(QStringLiteral("edTargetFolder"));
    FBrowseFolder = new QPushButton(QStringLiteral("B&rowse"), folderPage);
    FBrowseFolder->setObjectName(QStringLiteral("btnBrowseFolder"));
    folderRow->addWidget(FFolder, 1);
    folderRow->addWidget(FBrowseFolder);
    FUseOriginal = new QCheckBox(QStringLiteral("Import local files to their original location"), folderPage);
    FUseOriginal->setObjectName(QStringLiteral("chkUseOriginalPath"));
    static_cast<QVBoxLayout*>(folderPage->layout())->insertLayout(1, folderRow);
    static_cast<QVBoxLayout*>(folderPage->layout())->insertWidget(2, FUseOriginal);
    connect(FBrowseFolder, &QPushButton::clicked, this, &TFormWizImport::BrowseFolder);
    connect(FUseOriginal, &QCheckBox::toggled, this, &TFormWizImport::UseOriginalToggled);

    QWidget* optionsPage = OxAddWizardTextPage(this, QStringLiteral("PageOptions"), QStringLiteral("Import options:"));
    FOptions = OxAddOptionBoxes(optionsPage, Options, int(std::size(Options)));

    QWidget* discussionPage = OxAddWizardTextPage(this, QStringLiteral("PageDiscussionInfo"),
        QStringLiteral("The bundlet holds a discussion server. Enter the identity under which you take part in "
                       "its discussions."));
    auto* discussionForm = new QFormLayout;
    // Creates a line edit, names it and adds it to the form under its label. The captured pointers
    // are copies of locals, which is enough because the lambda is used within this constructor
    // alone.
    auto addField = [discussionPage, discussionForm](const char* name, const QString& label) {
        auto* field = new QLineEdit(discussionPage);
        field->setObjectName(QString::fromLatin1(name));
        discussionForm->addRow(label, field);
        return field;
    };
    FDiscName = addField("edDiscName", QStringLiteral("Name:"));
    FDiscEmail = addField("edDiscEmail", QStringLiteral("E-mail address:"));
    FDiscReply = addField("edDiscReplyAddr", QStringLiteral("Reply address:"));
    FDiscOrganization = addField("edDiscOrganization", QStringLiteral("Organization:"));
    static_cast<QVBoxLayout*>(discussionPage->layout())->insertLayout(1, discussionForm);
    for (QLineEdit* field : { FDiscEmail, FDiscReply })
        connect(field, &QLineEdit::textChanged, this, [this] { OxRefreshNextButton(this); });

    OxAddWizardTextPage(this, QStringLiteral("PageLast"),
        QStringLiteral("You have successfully completed the Data Import Wizard!\n\nTo start the import, click "
                       "\"Finish\" now."));

    DlgConfig()->FirstOptionalPage = pgLocalDir;
    // The base class drives the wizard through these callbacks. They capture this, and the
    // configuration they are stored in belongs to this same form.
    DlgConfig()->OnInitialize = [this](QObject*) { Initialize(); };
    DlgConfig()->OnPageChanging
        = [this](QObject*, int oldPage, int newPage, bool& allow) { PageChanging(oldPage, newPage, allow); };
    DlgConfig()->OnUpdate = [this](QObject*) { Finish(); };
    setMinimumSize(453, 462);
    resize(520, 480);
    // PageDone decides whether Next is available. The fields it reads are connected to a refresh
    // so that an edit has its effect at once; a new field tested in PageDone needs such a
    // connection too.
    OxGuardNextButton(this, [this] { return PageDone(); });
    connect(FSource, &QLineEdit::textChanged, this, [this] { OxRefreshNextButton(this); });
    connect(FFolder, &QLineEdit::textChanged, this, [this] { OxRefreshNextButton(this); });
    connect(FUseOriginal, &QCheckBox::toggled, this, [this] { OxRefreshNextButton(this); });
}

// The discussion page is the one page that can drop out, and whether it does depends on the
// bundlet loaded last.
bool TFormWizImport::PageInUse(int page) const
{
    return page != pgDiscussion || HasDiscussions();
}

bool TFormWizImport::HasDiscussions() const
{
    return FLoader && FLoader->HasDiscussions();
}

// What a page needs before Next leads on.
bool TFormWizImport::PageDone() const
{
    // Text is judged after trimming, so a folder of three blanks counts as empty. Pages not named
    // here let the user go on, including the item page with nothing ticked. PageChanging makes the
    // costlier tests, such as whether the file exists.
    switch (CurrentPage()) {
    case pgSourceFile:
        return !SourcePath().isEmpty();
    case pgParentItem:
        return !Target.EntityId.isEmpty();
    case pgLocalDir:
        return FUseOriginal->isChecked() || !FFolder->text().trimmed().isEmpty();
    case pgDiscussion:
        return !FDiscEmail->text().trimmed().isEmpty();
    default:
        return true;
    }
}

// Gives the slot back so that the next wizard can be constructed.
TFormWizImport::~TFormWizImport()
{
    if (OpenWizard() == this)
        OpenWizard() = nullptr;
}

void TFormWizImport::InitializeForm()
{
    TFormOxWizardBase::InitializeForm();
    setWindowTitle(QStringLiteral("Import Wizard"));
    FPersistence = new TOxFormPersistence(this);
    FPersistence->StorageParts = pmxspDimensions | pmxspLocation;
    // A box whose key is absent from the store keeps the state it was built with, so an option
    // added later starts with its default. Rows without Kept are neither read here nor written
    // below; chkImpCAttribs is such a row.
    FPersistence->OnGetSettings = [this](QObject*, TOxXMLKey* key) {
        for (int i = 0; i < FOptions.size(); ++i) {
            const QString name = QString::fromLatin1(Options[i].Name) + QStringLiteral(".Checked");
            if (Options[i].Kept && key->ValueExists(name))
                FOptions[i]->setChecked(key->ReadBool(name));
        }
    };
    FPersistence->OnSetSettings = [this](QObject*, TOxXMLKey* key) {
        for (int i = 0; i < FOptions.size(); ++i)
            if (Options[i].Kept)
                key->WriteBool(
                    QString::fromLatin1(Options[i].Name) + QStringLiteral(".Checked"), FOptions[i]->isChecked());
    };
    // Without the locators no store is attached here. Initialize and Finish test XmlStore() before
    // they restore or save.
    if (TDMLocators* locators = TDMLocators::Instance()) {
        QString path = JoinPath(locators->LayoutsLocator->GetFullPath(), QStringLiteral("Import Wizard"));
        // Strips leading separators of both kinds to make the key path relative: "\Layouts\Import
        // Wizard" would become "Layouts\Import Wizard".
        while (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')))
            path.remove(0, 1);
        FPersistence->KeyPath = path;
        FPersistence->SetXmlStore(locators->AppSettingsXmlStore);
    }
}

// Prepares both ways of running. An interactive wizard gets its saved options and default folder
// and returns; a quiet one goes on to check the file, load it and queue the import. InitializeForm
// must have run before, because FPersistence is created there.
void TFormWizImport::Initialize()
{
    // While this is set, PageChanging lets page changes through unchecked and UseOriginalToggled
    // holds back its warning, so that values set by code bring up no messages.
    FInitializing = true;
    FAborted = false;
    FLastErrorCode = 0;
    // A quiet import passes over the saved choices and works with the boxes as they were built, so
    // its result does not depend on what a user ticked last time.
    if (!Quiet && FPersistence->XmlStore()) {
        try {
            FPersistence->RestoreSettings();
        } catch (const std::exception&) {
            // Unreadable settings leave the defaults.
        }
    }
    if (!HandedOverPath.isEmpty() && QFileInfo::exists(HandedOverPath))
        SetSourcePath(HandedOverPath);
    // The default applies when the default repository is a local one: the folder "ImportedFiles"
    // in its database directory. For other repositories the field stays blank, and PageDone holds
    // Next until a folder is entered or the original locations are chosen.
    if (FFolder->text().isEmpty()) {
        TOxCvRepositoriesCtlr* repositories = GetRepositoriesCtlr();
        TOxInfoSvcs* infoSvcs
            = repositories ? repositories->FindInfoSvcs(repositories->GetDefaultRepositoryId()) : nullptr;
        auto local = infoSvcs ? std::dynamic_pointer_cast<IOxCvRepositoryLocal>(infoSvcs->GetRepository()) : nullptr;
        if (local)
            FFolder->setText(JoinPath(local->GetDBDirectory(), QStringLiteral("ImportedFiles")));
    }
    FInitializing = false;
    if (!Quiet)
        return;
    // The form still runs modally, so it is put far above the visible area instead of being
    // hidden; its horizontal place is kept.
    move(pos().x(), -10000);
    if (HandedOverPath.isEmpty() || !QFileInfo::exists(HandedOverPath)) {
        ShowExceptionMessage(Exception(QStringLiteral("Bundlet file path not specified or file does not exist.")));
        // Posted rather than called directly, so that the dialog is closed from the event loop
        // after this method has returned. The other quiet exits do the same.
        QTimer::singleShot(0, this, [this] { SetModalResult(mrCancel); });
        return;
    }
    // A target handed over by the caller wins; otherwise the items go below the root of the
    // default repository.
    if (Target.EntityId.isEmpty())
        Target = MakeRQId(GetRepositoriesCtlr()->GetDefaultRepositoryId(), DefaultRootItemId());
    if (!LoadSource(HandedOverPath)) {
        QTimer::singleShot(0, this, [this] { SetModalResult(mrCancel); });
        return;
    }
    // The error is caught inside the posted call, so the dialog is closed after a failure as well.
    // Otherwise an off-screen form would stay modal with no way for the user to reach it.
    QTimer::singleShot(0, this, [this] {
        try {
            RunImport();
        } catch (const std::exception& error) {
            ShowExceptionMessage(error);
        }
        SetModalResult(mrOk);
    });
}

QString TFormWizImport::SourcePath() const
{
    return FSource->text().trimmed();
}

void TFormWizImport::SetSourcePath(const QString& path)
{
    FSource->setText(path);
}

// Checks the page being left and may refuse the move by clearing allow. Exceptions are shown and
// count as a refusal, so the user stays on the page whose input caused them.
void TFormWizImport::PageChanging(int oldPage, int newPage, bool& allow)
{
    if (FInitializing)
        return;
    // The discussion page is passed over unless the bundlet holds a discussion server.
    if (!HasDiscussions() && newPage == pgDiscussion) {
        allow = false;
        // The move to the discussion page is refused and replaced by a jump to its neighbour:
        // coming forward from the options leads to the last page, coming back from the last page
        // leads to the options.
        GoToPage(oldPage < newPage ? pgLast : pgOptions);
        return;
    }
    // Going back needs no valid input, so a user can leave a half-filled page to correct an
    // earlier one.
    if (newPage < oldPage)
        return;
    try {
        if (oldPage == pgSourceFile) {
            const QString path = SourcePath();
            if (path.isEmpty()) {
                OxMessageDlg(
                    GetLocalizedText(1049, QStringLiteral("Use the Browse button to select a bundlet file to import.")),
                    mtError, mbOK);
                allow = false;
            } else if (!QFileInfo::exists(path)) {
                OxMessageDlg(GetLocalizedText(1050, QStringLiteral("The file \"%s\" does not exist."))
                                 .replace(QStringLiteral("%s"), path),
                    mtError, mbOK);
                allow = false;
            } else {
                // The file is read again at each forward move off this page, even if the path is
                // unchanged. The tree is rebuilt with it, and ticks set before are gone.
                allow = LoadSource(path);
            }
        } else if (oldPage == pgParentItem && Target.EntityId.isEmpty()) {
            OxMessageDlg(GetLocalizedText(1054,
                             QStringLiteral("Click the Browse button to select a folder from your knowledge-base to "
                                            "receive the imported items.")),
                mtWarning, mbOK);
            allow = false;
        } else if (oldPage == pgLocalDir && !FUseOriginal->isChecked()) {
            const QString folder = FFolder->text().trimmed();
            if (folder.isEmpty()) {
                // mkpath also succeeds for a folder that exists already, so the message below is
                // reserved for a folder that could not be made.
                allow = false;
            } else if (!QDir().mkpath(folder)) {
                const QString reason = QString::fromLocal8Bit(std::strerror(errno));
                OxMessageDlg(GetLocalizedText(1063, QStringLiteral("Error creating target directory"))
                        + QStringLiteral("\r\n") + reason,
                    mtError, mbOK);
                allow = false;
            }
        }
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
        allow = false;
    }
}

// Reads the file into FLoader and, if that works, fills the top level of the tree. Errors are
// reported here and answered with false, so callers need no message of their own. The tree is not
// touched until loading has succeeded.
bool TFormWizImport::LoadSource(const QString& path)
{
    try {
        FLoader->LoadFile(path);
    } catch (const EOxBundletFmtVersionTooLow& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
        return false;
    } catch (const EOxBundletFmtVersionTooHigh& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
        return false;
    } catch (const EOxBundletDuplicateId& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
        return false;
    } catch (const EOxBundletLoop& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
        return false;
    } catch (const EOxBundletTooLarge& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
        return false;
    } catch (const std::exception& error) {
        OxMessageDlg(GetLocalizedText(1051,
                         QStringLiteral("The file \"%s\" could not be opened (may be locked by another application or "
                                        "user) or it is not a valid bundlet."))
                         .replace(QStringLiteral("%s"), path)
                + QStringLiteral("\r\n") + QString::fromUtf8(error.what()),
            mtError, mbOK);
        return false;
    }
    FLoadedPath = path;
    FTree->setUpdatesEnabled(false);
    FTree->clear();
    TOxRQId top = FLoader->DefaultRootRQId();
    const QDomElement root = FLoader->DefaultRootElement();
    // A missing or unreadable itemType gives 0 from toInt.
    const int rootType = root.attribute(QStringLiteral("itemType")).toInt();
    if (rootType == OxItemTypeFolder || rootType == OxItemTypeLocalRepository
        || rootType == OxItemTypeServerRepository) {
        // A repository exported whole: its items, not the link to it.
        if (const TOxImpItemRQIdInfo* info = FLoader->Items().FindItemInfo(top); info && info->HasChildren()) {
            // Looks one step down, at the first relationship only. If it leads to an item marked
            // reposRootItem="True", in any letter case, that item becomes the top and its children
            // are listed; otherwise the children of the original root are.
            const TOxImpEntityRQIdInfo* first
                = FLoader->HoldingRelships().FindInfo(MakeRQId(top.ReposId, info->ChildRelshipIds.Get(0)));
            if (first) {
                const TOxRQId child
                    = GetRQIdFromXMLNode(first->XMLNode.firstChildElement(QStringLiteral("ToItemRQId")));
                const TOxImpItemRQIdInfo* childInfo = FLoader->Items().FindItemInfo(child);
                if (childInfo
                    && childInfo->XMLNode.attribute(QStringLiteral("reposRootItem"))
                            .compare(QStringLiteral("True"), Qt::CaseInsensitive)
                        == 0)
                    top = child;
            }
        }
    }
    // The top item gets no node of its own; its children become the top level of the tree.
    AddNodes(nullptr, top);
    FTree->sortItems(0, Qt::AscendingOrder);
    FTree->setUpdatesEnabled(true);
    return true;
}

// Adds one level: a node for each child relationship of fileItem that the bundlet can resolve and
// that is not filtered out. A null parentNode puts the nodes at the top of the tree. Deeper levels
// come from FillChildren.
void TFormWizImport::AddNodes(QTreeWidgetItem* parentNode, const TOxRQId& fileItem)
{
    const TOxImpItemRQIdInfo* info = FLoader->Items().FindItemInfo(fileItem);
    // Because && binds more tightly than ||, a special folder is refused only below another node.
    // As the top item it is listed, which a bundlet with such a root needs.
    if (!info || IsSpecialFolderId(fileItem.EntityId) && parentNode)
        return;
    for (int i = 0; i < info->ChildRelshipIds.GetCount(); ++i) {
        // The list holds bare relationship ids, so the repository part is taken from the parent
        // item. The child is identified by the full id in ToItemRQId and may therefore name
        // another repository.
        const TOxRQId relship = MakeRQId(fileItem.ReposId, info->ChildRelshipIds.Get(i));
        const TOxImpEntityRQIdInfo* relshipInfo = FLoader->HoldingRelships().FindInfo(relship);
        if (!relshipInfo || relshipInfo->XMLNode.isNull())
            continue;
        const TOxRQId child = GetRQIdFromXMLNode(relshipInfo->XMLNode.firstChildElement(QStringLiteral("ToItemRQId")));
        const TOxImpItemRQIdInfo* childInfo = FLoader->Items().FindItemInfo(child);
        // Children absent from the bundlet's items cannot be shown or filled. Repository roots and
        // the locked and deleted items folders are left out as well.
        if (!childInfo || IsRepositoryRootId(child.EntityId) || child.EntityId == OxLockedItemsFolderId
            || child.EntityId == OxDeletedItemsFolderId)
            continue;
        auto* node = parentNode ? new QTreeWidgetItem(parentNode) : new QTreeWidgetItem(FTree);
        node->setText(0, relshipInfo->XMLNode.attribute(QStringLiteral("caption")));
        // The picture the navigation tree shows.
        node->setIcon(0, OxItemIcon(childInfo->XMLNode.attribute(QStringLiteral("itemType")).toInt(), child.EntityId));
        // Both ids are needed: the relationship is the key under which the tick state is looked
        // up, the item is what FillChildren expands. An item placed in two folders thus has two
        // nodes with separate states.
        OxSetNodeRQId(node, OxNodeRelshipRole, relship);
        OxSetNodeRQId(node, OxNodeItemRole, child);
        node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // A discussion group is shown as a leaf even when it has children, so it cannot be opened
        // here.
        const bool hasChildren = childInfo->HasChildren()
            && childInfo->XMLNode.attribute(QStringLiteral("itemType")).toInt() != OxItemTypeDiscGroup;
        node->setChildIndicatorPolicy(
            hasChildren ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicatorWhenChildless);
        // With nobody there to tick, a quiet import starts its nodes chosen: those with children
        // as a whole subtree, the others as leaves. Quiet must therefore be set before the file is
        // loaded.
        OxSetNodeState(
            node, Quiet ? (hasChildren ? OxNodeSubtree : OxNodeLeaf) : OxNewNodeState(parentNode, hasChildren));
    }
}

void TFormWizImport::FillChildren(QTreeWidgetItem* node)
{
    // A node that has children was filled before, and filling it again would double them. Nodes
    // without the expand mark have nothing to fetch.
    if (node->childCount() > 0 || node->childIndicatorPolicy() != QTreeWidgetItem::ShowIndicator)
        return;
    try {
        const TOxRQId item = OxNodeRQId(node, OxNodeItemRole);
        const TOxImpItemRQIdInfo* info = FLoader->Items().FindItemInfo(item);
        // Thrown to reach the handler below, which shows the message with the node's caption. The
        // node keeps its expand mark, so opening it again repeats the attempt.
        if (info && !info->XMLNode.hasAttribute(QStringLiteral("itemType")))
            throw EOxBundletMissingAttribute(
                GetLocalizedText(1061, QStringLiteral("Item type not specified in bundlet file.")) + u' '
                + node->text(0));
        FTree->setUpdatesEnabled(false);
        AddNodes(node, item);
        node->sortChildren(0, Qt::AscendingOrder);
        FTree->setUpdatesEnabled(true);
        // AddNodes may have filtered out every child; the expand mark then has to go, since it
        // would open onto nothing.
        if (node->childCount() == 0)
            node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    } catch (const std::exception& error) {
        // The exception may have come while updates were off, and the tree would stay frozen
        // without this.
        FTree->setUpdatesEnabled(true);
        ShowExceptionMessage(error);
    }
}

// Cancelling keeps the path as it was. A chosen file goes through the text field, whose change
// signal refreshes Next.
void TFormWizImport::BrowseSource()
{
    QFileDialog dialog(this, QStringLiteral("Import Wizard"), SourcePath());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({ QStringLiteral("XML Export File (*.xpk)"), QStringLiteral("XML Document (*.xml)"),
        QStringLiteral("Text File (*.txt)"), QStringLiteral("All Files (*)") });
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        SetSourcePath(dialog.selectedFiles().constFirst());
}

// Lets the user pick a relationship in the knowledge tree and turns it into the item the import
// goes below. Cancelling leaves Target and the shown caption alone.
void TFormWizImport::BrowseParent()
{
    try {
        std::unique_ptr<TFormKOBrowser> picker(TFormOxBase::Create<TFormKOBrowser>(MainCmdContext(), this));
        picker->setWindowTitle(QStringLiteral("Select an Item"));
        picker->Core().ShowRootNode = true;
        // A repository's root holds folders as a folder does.
        picker->Core().ItemTypes
            = (1u << OxItemTypeFolder) | (1u << OxItemTypeLocalRepository) | (1u << OxItemTypeServerRepository);
        if (picker->ShowModal() != mrOk)
            return;
        const TOxRQId chosen = picker->Core().SelectedRelshipRQId;
        // The root node has no relationship leading to it, so an accepted choice with the null id
        // means the root itself, which is taken to be that of the default repository.
        if (chosen == NullRQId) {
            Target = MakeRQId(GetRepositoriesCtlr()->GetDefaultRepositoryId(), DefaultRootItemId());
            FParent->setText(GetLocalizedText(543, QStringLiteral("All Folders")));
            OxRefreshNextButton(this);
            return;
        }
        const auto relship = FindRelship(chosen);
        if (!relship)
            return;
        // A repository's items go below its root, which the tree shows there.
        const auto item = RootIfRepositoryItem(FindItem(relship->GetToItemRQId()));
        // If the item cannot be resolved, the id stored in the relationship serves as the target;
        // RunImport looks it up again before it imports.
        Target = item ? item->GetRQId() : relship->GetToItemRQId();
        FParent->setText(relship->GetCaption());
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
    OxRefreshNextButton(this);
}

void TFormWizImport::BrowseFolder()
{
    QString chosen;
    if (OxSelectDirectory(this, windowTitle(), FFolder->text(), chosen))
        FFolder->setText(chosen);
}

// The folder is disabled but its text is kept, so unticking the box brings the earlier choice back
// into use. The warning belongs to ticking, not to unticking.
void TFormWizImport::UseOriginalToggled(bool checked)
{
    FBrowseFolder->setEnabled(!checked);
    FFolder->setEnabled(!checked);
    if (checked && !FInitializing)
        OxMessageDlg(GetLocalizedText(1056,
                         QStringLiteral("Importing of files into their original location is only intended to be used "
                                        "when you are restoring items that you yourself exported.\r\nYou should not "
                                        "normally check this box when importing a bundlet generated by somebody "
                                        "else.")),
            mtWarning, mbOK);
}

// Joins the flags of the ticked boxes with a bitwise or: with just the first two ticked the result
// is OxExpImpFlagOverwrite | OxExpImpFlagAssociations, with none it is 0.
qint32 TFormWizImport::ImportFlags() const
{
    qint32 flags = 0;
    for (int i = 0; i < FOptions.size(); ++i)
        if (FOptions[i]->isChecked())
            flags |= Options[i].Flag;
    return flags;
}

// Walks the whole tree for one answer. A relationship below a folder that was not opened has no
// node and gives OxImportNodeNotListed, which is different from a node the user unticked.
qint32 TFormWizImport::NodeStateOf(const TOxRQId& relship) const
{
    for (QTreeWidgetItemIterator it(FTree); *it; ++it)
        if (OxNodeRQId(*it, OxNodeRelshipRole) == relship)
            return OxNodeState(*it);
    return OxImportNodeNotListed;
}

// The caller must size accepted to match files, because entries are overwritten and none are
// added. Dismissing the dialog sets them all to false.
bool TFormWizImport::AcceptFiles(const TOxImpFileInfoList& files, const QString& folder, QList<bool>& accepted)
{
    std::unique_ptr<TFormImportFileAccept> dialog(
        TFormOxBase::Create<TFormImportFileAccept>(files, folder, true, nullptr));
    const bool ok = dialog->ShowModal() == mrOk;
    for (int i = 0; i < accepted.size(); ++i)
        accepted[i] = ok && dialog->IsAccepted(i);
    return ok;
}

// Carries out the import with the current state of the pages and answers whether it ran to the
// end. The run is a local object, so its callbacks may hold references to locals here; they must
// not be kept beyond this call.
bool TFormWizImport::RunImport()
{
    // Looked up first, since the item may have gone since it was chosen, and nothing has been
    // changed at this point.
    const auto target = FindItem(Target);
    if (!target)
        RaiseItemNotFound(Target);
    // The states as the user left them, looked up by relationship.
    QHash<QString, qint32> states;
    // A copy in a hash spares a walk through the tree for each relationship, as NodeStateOf would
    // do. The text stored in the node must equal what OxNodeRQIdKey makes of the same id, or the
    // lookup in run.NodeState would miss.
    for (QTreeWidgetItemIterator it(FTree); *it; ++it)
        states.insert((*it)->data(0, OxNodeRelshipRole).toString(), OxNodeState(*it));
    TOxImportRun run(*FLoader, target);
    run.Flags = ImportFlags();
    run.NodeState
        = [&states](const TOxRQId& relship) { return states.value(OxNodeRQIdKey(relship), OxImportNodeNotListed); };
    QString temp;
    GetAppFolder(afkTemp, temp, true);
    run.ContentFolder = JoinPath(temp, QStringLiteral("ImportedFiles"));
    run.LocalFileFolder = FFolder->text().trimmed();
    run.UnfinishedFolder = OxUnfinishedImportsFolder();
    // The path on the source page has precedence; the handed-over one fills in when that field is
    // blank.
    run.SourcePath = SourcePath().isEmpty() ? HandedOverPath : SourcePath();
    run.PutBackLocalFiles = FUseOriginal->isChecked();
    run.Discussions = HasDiscussions();
    run.FullName = FDiscName->text().trimmed();
    run.EmailAddr = FDiscEmail->text().trimmed();
    run.ReplyAddr = FDiscReply->text().trimmed();
    run.Organization = FDiscOrganization->text().trimmed();
    // The virus scanner is set just when the main window is a TFormMain and the setting reads
    // "True" in any letter case.
    if (auto* form = qobject_cast<TFormMain*>(MainWindowWidget())) {
        TOxMainSettings& settings = form->Core().Settings();
        if (settings.Value(QStringLiteral("ScanImportedFilesForVirus"))
                .compare(QStringLiteral("True"), Qt::CaseInsensitive)
            == 0)
            run.VirusScanProgram = settings.Value(QStringLiteral("VirusScanProgPath"));
    }
    run.OnTaskImported = [](const IOxCvItemPtr& task) { ShellServices().UpdateTaskReminder(task); };
    // An empty text marks a code that needs no question, and the import goes on. Otherwise only
    // Abort stops it; closing the box in another way counts as Ignore.
    run.OnError = [](qint32 code, const QString& text) {
        const QString message = OxImportErrorText(code, text);
        if (message.isEmpty())
            return OxExpImpAnswerGoOn;
        return OxMessageDlg(message, mtError, mbAbort | mbIgnore) == mrAbort ? OxExpImpAnswerStop : OxExpImpAnswerGoOn;
    };
    TFormProgress* progress = nullptr;
    run.OnAcceptFiles = [this, &run, &progress](const TOxImpFileInfoList& files, QList<bool>& accepted) {
        // Leaves accepted as the run handed it over, since there is no user to ask.
        if (Quiet)
            return;
        // Out of the way while the user decides; hidden rather than moved,
        // since it may come into view meanwhile and would then be moved off
        // the screen.
        const bool shown = progress && progress->isVisible();
        if (shown)
            progress->hide();
        AcceptFiles(files, run.ContentFolder, accepted);
        if (shown)
            progress->show();
    };
    // The answer tells the run whether to go on: false once the user has cancelled. Outside the
    // progress dialog the pointer is null and the answer is true.
    run.OnBeginSection = [&progress](const QString& caption, qint32 length) {
        if (progress)
            progress->BeginSection(caption, length, 1);
        return !(progress && progress->Cancelled());
    };
    run.OnStep = [&progress](const QString& caption) {
        if (progress)
            progress->StepItem(caption, 1);
        return !(progress && progress->Cancelled());
    };
    bool completed = false;
    // The progress comes over the wizard, unless the wizard lies (partly) off
    // the screen: then in the middle of the screen.
    QWidget* owner = Quiet ? nullptr : this;
    if (owner) {
        // A form without a screen of its own is measured against the primary one. The frame is
        // tested including its borders, so a wizard reaching over the edge by a few pixels counts
        // as off the screen.
        const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        if (screen && !screen->availableGeometry().contains(frameGeometry())) {
            owner = nullptr;
            hide();
        }
    }
    ExecuteWithProgress(
        GetLocalizedText(1057, QStringLiteral("Import Progress")),
        GetLocalizedText(1058,
            QStringLiteral("This shows the progress of the import operation.\r\nYou can cancel this process at any "
                           "time by clicking on the \"Cancel\" button below.")),
        owner,
        [&](TFormProgress* form) {
            // The callbacks above share this pointer, so it is set before Run and cleared after
            // it, when the form may no longer be used.
            progress = form;
            // Five sections are the base, the keyword index adds two and the highlights one: 8
            // with both ticked, 6 with highlights alone, 5 with neither.
            form->InitSections(5 + (ImportFlags() & OxExpImpFlagKeywordIndex ? 2 : 0)
                + (ImportFlags() & OxExpImpFlagWebHighlights ? 1 : 0));
            completed = run.Run();
            progress = nullptr;
        },
        [](QObject*, bool& allow) { allow = true; }, !Quiet, false, true, false, 2000, 0);
    // Kept in fields so that the outcome can be read after the local run is gone.
    FAborted = !completed;
    FLastErrorCode = run.LastErrorCode;
    // The undo history is emptied after a stopped import too, because items brought in before the
    // stop remain.
    if (AppServices())
        AppServices()->UndoCtlr().Clear();
    // The user hears how it ended; a quiet import tells only its problems.
    if (!Quiet) {
        // Three endings are told apart. A completed run reports its count, with a singular text
        // for exactly 1; a run stopped after 3 items says that those 3 are kept; one stopped at 0
        // says that nothing was imported.
        if (completed)
            OxMessageDlg(run.ItemsImported() == 1
                    ? QStringLiteral("The import finished: 1 item was brought in.")
                    : QStringLiteral("The import finished: %1 items were brought in.").arg(run.ItemsImported()),
                mtInformation, mbOK);
        else if (run.ItemsImported() > 0)
            OxMessageDlg(QStringLiteral("The import was stopped. The %1 items brought in before are kept; links, "
                                        "keywords, highlights or files may be missing. Import the bundlet again to "
                                        "complete it.")
                             .arg(run.ItemsImported()),
                mtWarning, mbOK);
        else
            OxMessageDlg(QStringLiteral("The import was stopped. Nothing was imported."), mtWarning, mbOK);
    }
    return completed;
}

// Errors end here as a message, so none reaches the wizard's update callback. The answer of
// RunImport is not needed, since it has already told the user how the import ended.
void TFormWizImport::Finish()
{
    try {
        // Kept while the wizard shows: hidden behind the progress, its place
        // reads without its frame and would creep at every opening.
        if (!Quiet && FPersistence->XmlStore())
            FPersistence->SaveSettings();
        RunImport();
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

// Shows the wizard modally and destroys it on return, which frees the slot for the next one. If a
// wizard is already open, the constructor's exception passes to the caller.
void OxShowImportWizard(const QString& fileName, bool unattended, const TOxRQId& target)
{
    std::unique_ptr<TFormWizImport> wizard(TFormOxBase::Create<TFormWizImport>(MainWindowWidget()));
    // Initialize reads these members, so they have to be set before the form is shown. The target
    // counts for unattended use alone; otherwise the user picks it on the parent page.
    wizard->HandedOverPath = fileName;
    wizard->Quiet = unattended;
    if (unattended)
        wizard->Target = target;
    wizard->ShowModal();
}
