/*
 * Runs a wizard that exports chosen items either as a web site, into a folder or over FTP, or as a
 * single bundlet file. The choices on the first page decide the route through the pages;
 * PageChanging enforces that route and checks each page as it is left. The item tree is built only
 * on reaching its page and is loaded branch by branch as nodes open. Finish saves the settings,
 * copies the choices into a writer and runs it behind a progress form. FRebuildTree links the
 * steps: a changed export type makes the tree stale.
 */
#include "OxFormWizExport.h"

#include "OxDMGlobalSettings.h"
#include "OxDlgConf.h"
#include "OxFormPersistence.h"
#include "OxFormProgress.h"
#include "OxFtpClient.h"
#include "OxItemIcons.h"
#include "OxLocalize.h"
#include "OxUAppFolders.h"
#include "OxUCmdHooks.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUExportWriter.h"
#include "OxUImportRun.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsTexts.h"
#include "OxUMainCmdH.h"
#include "OxUPrompt.h"
#include "OxUToolsPath.h"
#include "OxUWebSiteWriter.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// FOptions holds the checkboxes in this same order, and the code pairs FOptions[i] with Options[i]
// for both flags and settings. The name plus ".Checked" is also the settings key, so renaming an
// entry loses its stored value.
const TOxWizardOption Options[] = {
    { "chkCompressInfo", OxExpImpFlagCompress, "Compress information when possible", true, true },
    { "chkExpAssociations", OxExpImpFlagAssociations, "Export associations", true, true },
    { "chkExpRatings", OxExpImpFlagRatings, "Export item ratings", false, true },
    { "chkExpViewDurns", OxExpImpFlagViewingDurations, "Export item viewing durations", false, true },
    { "chkExpKwdIndex", OxExpImpFlagKeywordIndex, "Export keyword index", true, true },
    { "chkExpHighlights", OxExpImpFlagWebHighlights, "Export webpage highlights", true, true },
    { "chkExpReposAsFldrs", OxExpImpFlagRepositoriesAsFolders, "Export repositories as folders", true, true },
    { "chkExpLclFileCntnt", OxExpImpFlagLocalFileContent, "Export local file content (not just the file path/URL)",
        true, false },
    { "chkExpCAttribs", OxExpImpFlagCustomAttributes, "Export custom attributes", true, false },
};

// Tells which items appear in the tree without an expander: discussion groups, the deleted and
// locked items folders, and special folders whose item type is not the plain folder type.
bool NoListingBelow(const std::shared_ptr<IOxCvItem>& item)
{
    static const QStringList closed { QString(OxDeletedItemsFolderId), QString(OxLockedItemsFolderId) };
    return item->GetItemType() == OxItemTypeDiscGroup || closed.contains(item->GetId())
        || (IsSpecialFolderId(item->GetId()) && item->GetItemType() != OxItemTypeFolder);
}

// Copies a node and the nodes loaded below it, depth first. A branch that was never opened has no
// child nodes yet, so it arrives with empty Children and its State alone has to speak for
// everything under it.
void AddSelection(const QTreeWidgetItem* node, std::vector<TOxExportSelNode>& into)
{
    TOxExportSelNode selected;
    selected.Text = node->text(0);
    selected.State = OxNodeState(node);
    selected.Relship = FindRelship(OxNodeRQId(node, OxNodeRelshipRole));
    for (int i = 0; i < node->childCount(); ++i)
        AddSelection(node->child(i), selected.Children);
    into.push_back(std::move(selected));
}

} // namespace

// The pages are added in the order type, web folder, FTP, destination file, options, items,
// finish. The pg constants are compared with page indexes, so a page inserted or moved here needs
// the same change there and in NextPageOf and BackPageOf.
TFormWizExport::TFormWizExport(QWidget* parent)
    : TFormOxWizardBase(parent)
{
    setObjectName(QStringLiteral("FormWizExport"));

    QWidget* typePage = OxAddWizardTextPage(this, QStringLiteral("PageSelExportType"),
        QStringLiteral("Do you want to export items to files for viewing with a web browser, or do you want to "
                       "export to an XML file (bundlet) for sharing with other Corvelle users (they will import the "
                       "bundlet to incorporate the items into their repository)."));
    auto* typeGroup = new QGroupBox(QStringLiteral(" Export Type "), typePage);
    typeGroup->setObjectName(QStringLiteral("rgExportType"));
    auto* typeLayout = new QVBoxLayout(typeGroup);
    FWebType = new QRadioButton(QStringLiteral("Export for web browser viewing"), typeGroup);
    FWebType->setObjectName(QStringLiteral("rbWebPages"));
    FBundletType = new QRadioButton(QStringLiteral("Export as an XML file (bundlet)"), typeGroup);
    FBundletType->setObjectName(QStringLiteral("rbBundlet"));
    FWebType->setChecked(true);
    typeLayout->addWidget(FWebType);
    typeLayout->addWidget(FBundletType);
    // The cast is unchecked: it holds only as long as OxAddWizardTextPage gives the page a
    // QVBoxLayout. The same goes for the other pages that insert into their layout.
    static_cast<QVBoxLayout*>(typePage->layout())->insertWidget(1, typeGroup);
    auto* destTypeGroup = new QGroupBox(QStringLiteral(" Destination type for web export "), typePage);
    destTypeGroup->setObjectName(QStringLiteral("rgWebExportDestType"));
    FDestTypeGroup = destTypeGroup;
    auto* destTypeLayout = new QVBoxLayout(destTypeGroup);
    FFolderDest = new QRadioButton(QStringLiteral("Place files for the exported items in a folder"), destTypeGroup);
    FFolderDest->setObjectName(QStringLiteral("rbDirectory"));
    FFtpDest = new QRadioButton(
        QStringLiteral("Use FTP to place the files for the exported items onto a web server"), destTypeGroup);
    FFtpDest->setObjectName(QStringLiteral("rbFtpServer"));
    FFolderDest->setChecked(true);
    destTypeLayout->addWidget(FFolderDest);
    destTypeLayout->addWidget(FFtpDest);
    static_cast<QVBoxLayout*>(typePage->layout())->insertWidget(2, destTypeGroup);
    // One button is enough, since the two exclude each other and FWebType toggles on a change
    // either way. The connection comes after setChecked, so the default does not trigger
    // TypeChanged before the pages are built.
    connect(FWebType, &QRadioButton::toggled, this, &TFormWizExport::TypeChanged);

    QWidget* folderPage = OxAddWizardTextPage(this, QStringLiteral("PageWebExpSelDir"),
        QStringLiteral("Choose a folder into which the exported files will be placed. It is recommended that this "
                       "folder be empty in order to avoid file name conflict, or existing files being overwritten."));
    auto* folderRow = new QHBoxLayout;
    FWebFolder = new QLineEdit(folderPage);
    FWebFolder->setObjectName(QStringLiteral("edWebExpDir"));
    auto* browseFolder = new QPushButton(QStringLiteral("Browse..."), folderPage);
    browseFolder->setObjectName(QStringLiteral("btnBrowseWebExpDir"));
    folderRow->addWidget(FWebFolder, 1);
    folderRow->addWidget(browseFolder);
    static_cast<QVBoxLayout*>(folderPage->layout())->insertLayout(1, folderRow);
    connect(browseFolder, &QPushButton::clicked, this, &TFormWizExport::BrowseWebFolder);
    connect(FWebFolder, &QLineEdit::textChanged, this, &TFormWizExport::UpdateNextButton);

    QWidget* ftpPage = OxAddWizardTextPage(this, QStringLiteral("PageFtpInfo"),
        QStringLiteral("Specify details of the FTP server so that the exported files can be copied to it. When "
                       "specifying the folder (directory) on the FTP server, note that it is recommended that it be "
                       "empty in order to avoid file name conflict, or existing files being overwritten."));
    auto* ftpForm = new QFormLayout;
    auto addField = [ftpPage, ftpForm](const char* name, const QString& label) {
        auto* field = new QLineEdit(ftpPage);
        field->setObjectName(QString::fromLatin1(name));
        ftpForm->addRow(label, field);
        return field;
    };
    FHost = addField("edHostname", QStringLiteral("Hostname:"));
    FPort = addField("edPort", QStringLiteral("Port:"));
    // Typing is limited to at most five digits, and the field may be left empty. An empty port
    // does not convert to a number and is then taken as 21, both when saving and when exporting.
    FPort->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), FPort));
    FPort->setText(QStringLiteral("21"));
    FUser = addField("edUsername", QStringLiteral("Username:"));
    FPassword = addField("edPassword", QStringLiteral("Password:"));
    FPassword->setEchoMode(QLineEdit::Password);
    auto* ftpFolderLabel = new QLabel(QStringLiteral("Folder on FTP Server in which to place the files:"), ftpPage);
    FFtpFolder = new QLineEdit(ftpPage);
    FFtpFolder->setObjectName(QStringLiteral("edFtpDir"));
    ftpForm->addRow(ftpFolderLabel);
    ftpForm->addRow(FFtpFolder);
    static_cast<QVBoxLayout*>(ftpPage->layout())->insertLayout(1, ftpForm);

    QWidget* destPage = OxAddWizardTextPage(this, QStringLiteral("PageSelDestFile"),
        QStringLiteral("Choose a folder and filename to contain the exported data."));
    auto* destGroup = new QGroupBox(QStringLiteral("Destination File"), destPage);
    auto* destRow = new QHBoxLayout(destGroup);
    FDestination = new QLineEdit(destGroup);
    FDestination->setObjectName(QStringLiteral("edDestinationFile"));
    auto* browse = new QPushButton(QStringLiteral("B&rowse"), destGroup);
    browse->setObjectName(QStringLiteral("btnBrowseDestination"));
    destRow->addWidget(FDestination, 1);
    destRow->addWidget(browse);
    FCompressFile = new QCheckBox(QStringLiteral("Compress export file"), destPage);
    FCompressFile->setObjectName(QStringLiteral("chkCompressFile"));
    FCompressionLevel = new QComboBox(destPage);
    FCompressionLevel->setObjectName(QStringLiteral("cbCompressionLevel"));
    FCompressionLevel->addItems({ QStringLiteral("Fast"), QStringLiteral("Normal"), QStringLiteral("High") });
    FEmail = new QCheckBox(QStringLiteral("Email export file"), destPage);
    FEmail->setObjectName(QStringLiteral("chkEmail"));
    // Nothing is done with it yet.
    FEmail->setEnabled(false);
    auto* destLayout = static_cast<QVBoxLayout*>(destPage->layout());
    destLayout->insertWidget(1, destGroup);
    auto* compressRow = new QHBoxLayout;
    compressRow->addWidget(FCompressFile);
    compressRow->addWidget(FCompressionLevel);
    compressRow->addStretch(1);
    destLayout->insertLayout(2, compressRow);
    destLayout->insertWidget(3, FEmail);
    connect(browse, &QPushButton::clicked, this, &TFormWizExport::BrowseDestination);
    // Unticking compression greys out the level but keeps its index, so the level is back when the
    // box is ticked again.
    connect(FCompressFile, &QCheckBox::toggled, FCompressionLevel, &QComboBox::setEnabled);

    QWidget* optionsPage = OxAddWizardTextPage(this, QStringLiteral("PageBundletOptions"),
        QStringLiteral("Select additional options to control how the data should be exported."));
    FOptions = OxAddOptionBoxes(optionsPage, Options, int(std::size(Options)));

    QWidget* itemsPage = OxAddWizardTextPage(
        this, QStringLiteral("PageItemSelection"), QStringLiteral("Select the information you want to export:"));
    FTree = OxAddCheckTreePage(itemsPage, QStringLiteral("CollectionsTree"), true);
    // Children are loaded when a node is first opened, which spares reading the whole repository
    // just to show the page.
    connect(FTree, &QTreeWidget::itemExpanded, this, &TFormWizExport::FillChildren);

    OxAddWizardTextPage(this, QStringLiteral("PageFinish"),
        QStringLiteral("You have successfully completed the Data Export Wizard!\n\nTo commence the export operation "
                       "click the \"Finish\" button now. You can click the \"Back\" button to re-enter the export "
                       "information or click \"Cancel\" to exit the export utility."));

    DlgConfig()->ShowPageIndex = false;
    // Initialize reads FPersistence, which InitializeForm creates, so this hook must not fire
    // before InitializeForm has run.
    DlgConfig()->OnInitialize = [this](QObject*) { Initialize(); };
    DlgConfig()->OnPageChanging
        = [this](QObject*, int oldPage, int newPage, bool& allow) { PageChanging(oldPage, newPage, allow); };
    DlgConfig()->OnValidate = [this](QObject*, bool& allow) { Validate(allow); };
    DlgConfig()->OnUpdate = [this](QObject*) { Finish(); };
    setMinimumSize(453, 485);
    resize(520, 500);
    // Only the web folder page can block Next, and blanks alone count as empty. Whether the folder
    // exists is left to PageChanging, so the disk is not asked at each keystroke.
    OxGuardNextButton(this, [this] { return CurrentPage() != pgWebFolder || !FWebFolder->text().trimmed().isEmpty(); });
}

TFormWizExport::~TFormWizExport() = default;

// Only prepares the reading and writing of settings. The stored values are applied later, when
// Initialize calls RestoreSettings on top of the defaults.
void TFormWizExport::InitializeForm()
{
    TFormOxWizardBase::InitializeForm();
    setWindowTitle(GetLocalizedText(1013, QStringLiteral("Export Wizard")));
    FPersistence = new TOxFormPersistence(this);
    FPersistence->StorageParts = pmxspDimensions | pmxspLocation;
    // Each value is applied only if its key exists, so a store lacking some keys leaves those
    // controls at their defaults.
    FPersistence->OnGetSettings = [this](QObject*, TOxXMLKey* key) {
        if (key->ValueExists(QStringLiteral("ExportType"))) {
            // Anything other than "WebPages", in whatever case, selects the bundlet. Checking one
            // radio button clears its neighbour, so only the chosen one is set, and a real change
            // runs TypeChanged.
            const bool web
                = key->ReadString(QStringLiteral("ExportType")).compare(QLatin1String("WebPages"), Qt::CaseInsensitive)
                == 0;
            (web ? FWebType : FBundletType)->setChecked(true);
        }
        if (key->ValueExists(QStringLiteral("WebExportDestType"))) {
            const bool folder = key->ReadString(QStringLiteral("WebExportDestType"))
                                    .compare(QLatin1String("Directory"), Qt::CaseInsensitive)
                == 0;
            (folder ? FFolderDest : FFtpDest)->setChecked(true);
        }
        if (key->ValueExists(QStringLiteral("WebExportDirPath")))
            FWebFolder->setText(key->ReadString(QStringLiteral("WebExportDirPath")));
        if (key->ValueExists(QStringLiteral("WebExportFtpHost")))
            FHost->setText(key->ReadString(QStringLiteral("WebExportFtpHost")));
        if (key->ValueExists(QStringLiteral("WebExportFtpPort")))
            FPort->setText(QString::number(key->ReadInteger(QStringLiteral("WebExportFtpPort"))));
        if (key->ValueExists(QStringLiteral("WebExportFtpDir")))
            FFtpFolder->setText(key->ReadString(QStringLiteral("WebExportFtpDir")));
        if (key->ValueExists(QStringLiteral("lbDestinationFile")))
            SetDestinationPath(key->ReadString(QStringLiteral("lbDestinationFile")));
        // An option that is not Kept starts each time from its own default, whatever the store may
        // contain.
        for (int i = 0; i < FOptions.size(); ++i) {
            const QString name = QString::fromLatin1(Options[i].Name) + QStringLiteral(".Checked");
            if (Options[i].Kept && key->ValueExists(name))
                FOptions[i]->setChecked(key->ReadBool(name));
        }
        if (key->ValueExists(QStringLiteral("chkCompressFile.Checked")))
            FCompressFile->setChecked(key->ReadBool(QStringLiteral("chkCompressFile.Checked")));
        // The index is held within the three entries of the list: a stored 7 becomes 2 and a
        // stored -1 becomes 0.
        if (key->ValueExists(QStringLiteral("cbCompressionLevel.ItemIndex")))
            FCompressionLevel->setCurrentIndex(
                qBound(0, key->ReadInteger(QStringLiteral("cbCompressionLevel.ItemIndex")), 2));
    };
    // The names and texts written here have to match those read in OnGetSettings above. Both
    // destinations are saved whichever type is chosen, so switching the type later brings back the
    // other one's values.
    FPersistence->OnSetSettings = [this](QObject*, TOxXMLKey* key) {
        key->WriteString(
            QStringLiteral("ExportType"), IsWebExport() ? QStringLiteral("WebPages") : QStringLiteral("Bundlet"));
        key->WriteString(QStringLiteral("WebExportDestType"),
            IsFtpDestination() ? QStringLiteral("FtpServer") : QStringLiteral("Directory"));
        key->WriteString(QStringLiteral("WebExportDirPath"), FWebFolder->text());
        key->WriteString(QStringLiteral("WebExportFtpHost"), FHost->text());
        bool isNumber = false;
        const int port = FPort->text().toInt(&isNumber);
        key->WriteInteger(QStringLiteral("WebExportFtpPort"), isNumber ? port : 21);
        key->WriteString(QStringLiteral("WebExportFtpDir"), FFtpFolder->text());
        key->WriteString(QStringLiteral("lbDestinationFile"), DestinationPath());
        for (int i = 0; i < FOptions.size(); ++i)
            if (Options[i].Kept)
                key->WriteBool(
                    QString::fromLatin1(Options[i].Name) + QStringLiteral(".Checked"), FOptions[i]->isChecked());
        key->WriteBool(QStringLiteral("chkCompressFile.Checked"), FCompressFile->isChecked());
        key->WriteInteger(QStringLiteral("cbCompressionLevel.ItemIndex"), FCompressionLevel->currentIndex());
    };
    // Without the locators no store is set. Initialize and Finish test XmlStore() for that reason,
    // and the wizard then works with its defaults and saves nothing.
    if (TDMLocators* locators = TDMLocators::Instance()) {
        QString path = JoinPath(locators->LayoutsLocator->GetFullPath(), QStringLiteral("Export Wizard"));
        // The key path must not begin with a separator, so all leading ones are removed:
        // "//Layouts" would become "Layouts".
        while (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')))
            path.remove(0, 1);
        FPersistence->KeyPath = path;
        FPersistence->SetXmlStore(locators->AppSettingsXmlStore);
    }
}

// The defaults go in first and the stored settings over them, so a missing or unreadable value
// falls back to what is set here. Reversing the order would overwrite the user's last choices.
void TFormWizExport::Initialize()
{
    SetDestinationPath(
        JoinPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), QStringLiteral("CvExports.xpk")));
    FCompressFile->setChecked(true);
    // Set directly because toggled is emitted only on a change, and the box may be ticked already.
    // If the settings untick it afterwards, the signal disables the level again.
    FCompressionLevel->setEnabled(true);
    FCompressionLevel->setCurrentIndex(1);
    if (FPersistence->XmlStore()) {
        try {
            FPersistence->RestoreSettings();
        } catch (const std::exception&) {
            // Unreadable settings leave the defaults.
        }
    }
    // The tree stays empty for now. The flag makes PageChanging build it on the first arrival at
    // the items page, when the export type is known.
    FTree->clear();
    FRebuildTree = true;
    // Needed besides TypeChanged, which does not run when the restored type equals the one already
    // checked.
    FDestTypeGroup->setVisible(IsWebExport());
}

bool TFormWizExport::IsWebExport() const
{
    return FWebType->isChecked();
}

// The FTP button keeps its state while bundlet is chosen, so the export type has to be asked as
// well.
bool TFormWizExport::IsFtpDestination() const
{
    return IsWebExport() && FFtpDest->isChecked();
}

// A web export to a folder goes type, web folder, items, finish; one over FTP has the FTP page in
// place of the folder page. A bundlet goes type, destination file, options, items, finish. The
// last page returns itself.
int TFormWizExport::NextPageOf(int page) const
{
    switch (page) {
    case pgExportType:
        return !IsWebExport() ? pgDestFile : IsFtpDestination() ? pgFtpInfo : pgWebFolder;
    case pgWebFolder:
    case pgFtpInfo:
        return pgItems;
    case pgDestFile:
        return pgOptions;
    default:
        return page + 1 < PageCount() ? page + 1 : page;
    }
}

// The mirror of NextPageOf. The items page is where the three routes meet, so only there does the
// way back depend on the current choices; a change to one method needs the matching change in the
// other.
int TFormWizExport::BackPageOf(int page) const
{
    switch (page) {
    case pgItems:
        return !IsWebExport() ? pgOptions : IsFtpDestination() ? pgFtpInfo : pgWebFolder;
    case pgOptions:
        return pgDestFile;
    case pgWebFolder:
    case pgFtpInfo:
    case pgDestFile:
        return pgExportType;
    default:
        return page > 0 ? page - 1 : page;
    }
}

// Nothing is rebuilt yet, but the ticks made so far are lost at the next arrival at the items
// page. That holds even if the user switches the type and then switches it back.
void TFormWizExport::TypeChanged()
{
    // The site leaves out more system folders than the bundlet.
    FRebuildTree = true;
    FDestTypeGroup->setVisible(IsWebExport());
}

void TFormWizExport::UpdateNextButton()
{
    OxRefreshNextButton(this);
}

void TFormWizExport::BrowseWebFolder()
{
    QFileDialog dialog(this, windowTitle(), FWebFolder->text().trimmed());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // Adds hidden folders to what the dialog lists and keeps the rest of its filter.
    dialog.setFilter(dialog.filter() | QDir::Hidden);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        FWebFolder->setText(dialog.selectedFiles().constFirst());
}

QString TFormWizExport::DestinationPath() const
{
    return FDestination->text().trimmed();
}

void TFormWizExport::SetDestinationPath(const QString& path)
{
    FDestination->setText(path);
    FDestination->setToolTip(path);
}

// Decides whether a page change may go ahead, and prepares the items page. The order matters:
// first the route, then the checks on the page being left, and the tree last, when nothing has
// refused.
void TFormWizExport::PageChanging(int oldPage, int newPage, bool& allow)
{
    // The buttons ask for the neighbouring page; the kind of export decides
    // which page that really is.
    const int expected = newPage > oldPage ? NextPageOf(oldPage) : BackPageOf(oldPage);
    // With FTP chosen, Next on the type page asks for the web folder page, while NextPageOf gives
    // the FTP page. The request is refused and the wizard sent on to the expected page, so only a
    // change to that page reaches the checks below.
    if (newPage != expected) {
        allow = false;
        GoToPage(expected);
        return;
    }
    // Going back is not checked, so a user can leave a half-filled page to change an earlier
    // choice.
    if (newPage < oldPage)
        return;
    if (oldPage == pgWebFolder) {
        // The trimmed text is written back so that the field shows the path that was checked and
        // will be used.
        FWebFolder->setText(FWebFolder->text().trimmed());
        if (FWebFolder->text().isEmpty()) {
            OxMessageDlg(QStringLiteral("Click the Browse button to select a folder"), mtWarning, mbOK);
            allow = false;
        } else if (!DirectoryExists(FWebFolder->text())) {
            OxMessageDlg(QStringLiteral("The specified folder does not exist."), mtWarning, mbOK);
            allow = false;
        }
    }
    if (oldPage == pgFtpInfo) {
        // The password is left as typed, since blanks at its ends may belong to it. Only the
        // hostname is required; an empty user or folder passes.
        for (QLineEdit* field : { FHost, FUser, FFtpFolder })
            field->setText(field->text().trimmed());
        if (FHost->text().isEmpty()) {
            OxMessageDlg(QStringLiteral("Please specify a hostname for the FTP server."), mtWarning, mbOK);
            allow = false;
        }
    }
    if (oldPage == pgDestFile && DestinationPath().isEmpty()) {
        OxMessageDlg(QStringLiteral("Choose the file to write the export to."), mtWarning, mbOK);
        allow = false;
    } else if (oldPage == pgDestFile) {
        // The folder is made now, not found missing after the whole export.
        const QString folder = QFileInfo(DestinationPath()).absolutePath();
        // mkpath makes missing parents too and succeeds if the folder is already there. A bare
        // file name such as "a.xpk" resolves against the current directory, so the folder is never
        // empty here.
        if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
            OxMessageDlg(QStringLiteral("The folder \"%1\" does not exist and cannot be created. Choose another "
                                        "file to write the export to.")
                             .arg(folder),
                mtWarning, mbOK);
            allow = false;
        } else if (!QFileInfo(folder).isWritable()) {
            OxMessageDlg(QStringLiteral("The folder \"%1\" cannot be written to. Choose another file to write the "
                                        "export to.")
                             .arg(folder),
                mtWarning, mbOK);
            allow = false;
        }
    }
    // Going back and forth without changing the type keeps the tree and its ticks. TickPreselected
    // comes after FillTop because it searches the nodes that FillTop creates.
    if (allow && newPage == pgItems && FRebuildTree) {
        FTree->clear();
        FillTop();
        FRebuildTree = false;
        TickPreselected();
    }
}

// The root item gets no node of its own: a null parent makes its children the top level. Only the
// default repository is listed.
void TFormWizExport::FillTop()
{
    try {
        TOxCvRepositoriesCtlr* repositories = GetRepositoriesCtlr();
        const QString reposId = repositories->GetDefaultRepositoryId();
        FTree->setUpdatesEnabled(false);
        AddChildren(nullptr, MakeRQId(reposId, GetReposRootItemId(reposId)));
        FTree->sortItems(0, Qt::AscendingOrder);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
    // Stands after the catch so that painting comes back on when the loading throws as well.
    FTree->setUpdatesEnabled(true);
}

// Adds a node for each item held directly by the given one and loads nothing deeper. It throws if
// the item itself cannot be found, which FillTop and FillChildren catch and show.
void TFormWizExport::AddChildren(QTreeWidgetItem* parentNode, const TOxRQId& itemId)
{
    const auto item = FindItem(itemId);
    if (!item)
        RaiseItemNotFound(itemId);
    auto children = item->GetChildRelationships().GetIterator(OxNaturesHolding);
    for (children->First(); !children->IsDone(); children->Next()) {
        const auto relship = children->GetCurrent();
        const TOxRQId childId = relship->GetToItemRQId();
        // Hidden relationships, repository roots and the locked and deleted items folders are left
        // out of both kinds of export.
        if (relship->GetHidden() || IsRepositoryRootId(childId.EntityId) || childId.EntityId == OxLockedItemsFolderId
            || childId.EntityId == OxDeletedItemsFolderId)
            continue;
        if (IsWebExport()
            && (childId.EntityId == OxAttributesFolderId || childId.EntityId == OxAttributeSetsFolderId
                || childId.EntityId == OxFolderWatchesFolderId || childId.EntityId == OxReferenceFormatsFolderId))
            continue;
        // A relationship may point to an item that cannot be found. That one child is skipped so
        // that its siblings still appear.
        const auto child = FindItem(childId);
        if (!child)
            continue;
        auto* node = parentNode ? new QTreeWidgetItem(parentNode) : new QTreeWidgetItem(FTree);
        node->setText(0, relship->GetCaption());
        // The picture the navigation tree shows.
        node->setIcon(0, OxItemIcon(child->GetItemType(), child->GetId()));
        // The relationship id names the place and the item id the thing held there. An item held
        // in two folders gives two nodes with the same item id, so ticking and preselection go by
        // the relationship.
        OxSetNodeRQId(node, OxNodeRelshipRole, relship->GetRQId());
        OxSetNodeRQId(node, OxNodeItemRole, childId);
        node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // Only the first grandchild is looked for, to decide on the expander without building
        // nodes. Repositories and the NoListingBelow items are not even asked.
        bool hasChildren = false;
        if (!NoListingBelow(child) && child->GetItemType() != OxItemTypeLocalRepository
            && child->GetItemType() != OxItemTypeServerRepository) {
            auto grandChildren = child->GetChildRelationships().GetIterator(OxNaturesHolding);
            grandChildren->First();
            hasChildren = !grandChildren->IsDone();
        }
        // FillChildren reads this policy as the sign that there is something to load, so it does
        // more than draw the arrow.
        node->setChildIndicatorPolicy(
            hasChildren ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicatorWhenChildless);
        // The parent node is passed in so that a branch opened after its parent was ticked can
        // take that choice into account.
        OxSetNodeState(node, OxNewNodeState(parentNode, hasChildren));
    }
}

// Ticks what was selected before the wizard opened. As branches are loaded on demand, it first
// works out each path upwards from the repository and then opens the tree downwards along it.
void TFormWizExport::TickPreselected()
{
    const QString reposId = GetRepositoriesCtlr()->GetDefaultRepositoryId();
    const QString rootId = GetReposRootItemId(reposId);
    // The exchange empties Preselected, so a rebuild after a change of type does not tick these
    // again over the user's own choices.
    for (const TOxRQId& selected : std::exchange(Preselected, {})) {
        // The chain of holding places from the top down to the selected one.
        QList<TOxRQId> chain;
        auto relship = FindRelship(selected);
        // For an item in folder B inside folder A below the root, the chain grows from [item] to
        // [B, item] to [A, B, item] and stops there. The limit of 256 steps ends the walk if
        // places hold one another in a circle.
        for (int depth = 0; relship && depth < 256; ++depth) {
            chain.prepend(relship->GetRQId());
            if (relship->GetFromItemRQId().EntityId == rootId)
                break;
            const auto parent = FindItem(relship->GetFromItemRQId());
            relship = parent ? GetItemHoldingRelship(parent, false) : nullptr;
        }
        // A null relationship means the walk ended before the root. Such a selection, or one from
        // another repository, has no node in this tree and is passed over.
        if (!relship || relship->GetFromItemRQId().EntityId != rootId || selected.ReposId != reposId)
            continue;
        // Null stands for the top level, so the first step searches the top items and later ones
        // the children of the node just found.
        QTreeWidgetItem* node = nullptr;
        for (const TOxRQId& step : chain) {
            QTreeWidgetItem* found = nullptr;
            const int count = node ? node->childCount() : FTree->topLevelItemCount();
            for (int i = 0; i < count && !found; ++i) {
                QTreeWidgetItem* child = node ? node->child(i) : FTree->topLevelItem(i);
                if (OxNodeRQId(child, OxNodeRelshipRole) == step)
                    found = child;
            }
            if (!found)
                break;
            // The children must exist before the next step searches them. The itemExpanded signal
            // from setExpanded then finds them loaded, and FillChildren returns at once. The
            // selected node itself stays closed.
            if (step != selected) {
                FillChildren(found);
                found->setExpanded(true);
            }
            node = found;
        }
        // If a step was not found, for instance because AddChildren left it out, node stops at an
        // ancestor, and the id comparison keeps that ancestor from being ticked. A node already
        // chosen is left alone, as toggling could undo it.
        if (node && OxNodeRQId(node, OxNodeRelshipRole) == selected && OxNodeState(node) == OxImportNodeNotChosen) {
            OxToggleNode(node);
            FTree->setCurrentItem(node);
        }
    }
}

// Safe to call repeatedly: a node with children is already loaded, and one without the
// ShowIndicator policy has nothing to load. Without the first test, closing and reopening a branch
// would double it.
void TFormWizExport::FillChildren(QTreeWidgetItem* node)
{
    if (node->childCount() > 0 || node->childIndicatorPolicy() != QTreeWidgetItem::ShowIndicator)
        return;
    try {
        FTree->setUpdatesEnabled(false);
        AddChildren(node, OxNodeRQId(node, OxNodeItemRole));
        node->sortChildren(0, Qt::AscendingOrder);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
    FTree->setUpdatesEnabled(true);
}

void TFormWizExport::BrowseDestination()
{
    QFileDialog dialog(this, windowTitle(), DestinationPath());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({ QStringLiteral("XML Export File (*.xpk)"), QStringLiteral("All Files (*)") });
    // A name typed without an extension gets this one, so "backup" is returned as "backup.xpk".
    dialog.setDefaultSuffix(QStringLiteral("xpk"));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        SetDestinationPath(dialog.selectedFiles().constFirst());
}

// Joins the flags of the ticked boxes into one value. RunExport uses it for the bundlet only; a
// web export does not read these options.
qint32 TFormWizExport::ExportFlags() const
{
    qint32 flags = 0;
    for (int i = 0; i < FOptions.size(); ++i)
        if (FOptions[i]->isChecked())
            flags |= Options[i].Flag;
    return flags;
}

std::vector<TOxExportSelNode> TFormWizExport::Selection() const
{
    std::vector<TOxExportSelNode> nodes;
    for (int i = 0; i < FTree->topLevelItemCount(); ++i)
        AddSelection(FTree->topLevelItem(i), nodes);
    return nodes;
}

// An export with nothing ticked is stopped here, before Finish runs. When something is chosen,
// allow keeps the value it came with.
void TFormWizExport::Validate(bool& allow)
{
    if (OxAnyNodeChosen(FTree))
        return;
    OxMessageDlg(
        GetLocalizedText(1032, QStringLiteral("You must check at least one box to select something to export.")),
        mtWarning, mbOK);
    allow = false;
}

// Returns the writer's result, with 0 for success, and reports cancelling separately through the
// parameter. Finish needs both to choose its message.
qint32 TFormWizExport::RunWebExport(bool& cancelled)
{
    TOxWebSiteWriter writer;
    writer.Selection = Selection();
    TOxFtpClient ftp;
    if (IsFtpDestination()) {
        // For FTP the files are first written to a subfolder of the temporary folder. The writer
        // gets only a pointer to the local ftp object, which therefore has to live until
        // ExecuteWithProgress has returned.
        QString temporary;
        GetAppFolder(afkTemp, temporary, true);
        writer.OutputFolder = JoinPath(temporary, QStringLiteral("WebExprt"));
        writer.Ftp = &ftp;
        writer.FtpHost = FHost->text().trimmed();
        bool isNumber = false;
        const int port = FPort->text().toInt(&isNumber);
        writer.FtpPort = isNumber ? port : 21;
        writer.FtpUser = FUser->text().trimmed();
        // Kept only for the run: the settings never hold it.
        writer.FtpPassword = FPassword->text();
        writer.FtpFolder = FFtpFolder->text().trimmed();
    } else {
        writer.OutputFolder = FWebFolder->text().trimmed();
    }
    // Set only while the export runs. The callbacks test it because they are attached to the
    // writer before there is a form.
    TFormProgress* progress = nullptr;
    int countdown = 1;
    int position = 0;
    // The section length is ignored: the bar runs from 0 to 100 in each section, and
    // OnProgressStep spreads its moves instead.
    writer.OnBeginSection = [&progress, &position](const QString& caption, qint32) {
        position = 0;
        if (progress) {
            progress->InitSections(100);
            progress->SetSectionProgress(caption, 0, 100, 0);
        }
    };
    writer.OnProgressStep = [&](const QString& caption) {
        if (!progress)
            return true;
        // The bar moves only when the countdown has run out. If GetProgressUpdateStep gives 3, the
        // next two calls count down to 1 and the third moves the bar by one. The position stops at
        // 100 however many steps follow.
        if (countdown > 1) {
            --countdown;
        } else {
            position = qMin(position + 1, 100);
            countdown = qMax(1, GetProgressUpdateStep(position, 100));
        }
        progress->SetSectionProgress(caption, position, 100, 0);
        // False tells the writer that the user has cancelled, so this return value must not be
        // lost when the callback changes.
        return !progress->Cancelled();
    };
    qint32 result = 0;
    ExecuteWithProgress(
        GetLocalizedText(1018, QStringLiteral("Export Progress")),
        GetLocalizedText(1019,
            QStringLiteral("This shows the progress of the export operation.\r\nYou can cancel this process at any "
                           "time by clicking on the \"Cancel\" button below.")),
        this,
        [&](TFormProgress* form) {
            progress = form;
            // Caught inside the callback so that the lines after it still run: the form is
            // finished and the pointer cleared. The 11 is not zero, which is what makes Finish
            // report errors.
            try {
                result = writer.ExportWebSite();
            } catch (const std::exception& error) {
                ShowExceptionMessage(error);
                result = 11;
            }
            // Only a run that was not cancelled is marked as finished.
            if (!writer.Cancelled)
                form->Finish();
            progress = nullptr;
        },
        [&writer](QObject*, bool& allow) {
            // Sets the flag that the writer shares with this method, and allows the form's
            // request. The same flag becomes the cancelled result once ExecuteWithProgress
            // returns.
            writer.Cancelled = true;
            allow = true;
        },
        true, false, true, true, 2000, 0);
    cancelled = writer.Cancelled;
    return result;
}

// The single entry for both kinds of export. The bundlet choices are copied into the writer before
// the progress form appears, so the run does not read the controls.
qint32 TFormWizExport::RunExport(bool& cancelled)
{
    if (IsWebExport())
        return RunWebExport(cancelled);
    TOxBundletWriter writer;
    writer.Flags = ExportFlags();
    writer.CompressFile = FCompressFile->isChecked();
    writer.CompressionIndex = FCompressionLevel->currentIndex();
    writer.DestinationPath = DestinationPath();
    writer.Selection = Selection();
    TFormProgress* progress = nullptr;
    // Unlike the web export, the bundlet passes on the real length of the section, and each step
    // then counts as one unit of it.
    writer.OnBeginSection = [&progress](const QString& caption, qint32 length) {
        if (progress)
            progress->BeginSection(caption, length, 1);
    };
    writer.OnProgressStep = [&progress](const QString& caption) {
        if (progress)
            progress->StepItem(caption, 1);
        return !(progress && progress->Cancelled());
    };
    qint32 result = 0;
    ExecuteWithProgress(
        GetLocalizedText(1018, QStringLiteral("Export Progress")),
        GetLocalizedText(1019,
            QStringLiteral("This shows the progress of the export operation.\r\nYou can cancel this process at any "
                           "time by clicking on the \"Cancel\" button below.")),
        this,
        [&](TFormProgress* form) {
            progress = form;
            try {
                result = writer.ExportBundlet();
            } catch (const std::exception& error) {
                ShowExceptionMessage(error);
                result = 11;
            }
            // Cleared before the callback returns, so a late call from the writer cannot reach a
            // form that may be gone.
            progress = nullptr;
        },
        [&writer](QObject*, bool& allow) {
            writer.Cancelled = true;
            allow = true;
        },
        true, false, true, false, 2000, 0);
    cancelled = writer.Cancelled;
    return result;
}

void TFormWizExport::Finish()
{
    try {
        // Kept while the wizard shows: hidden behind the progress, its place
        // reads without its frame and would creep at every opening.
        if (FPersistence->XmlStore())
            FPersistence->SaveSettings();
        bool cancelled = false;
        const qint32 result = RunExport(cancelled);
        // A result other than 0 wins over cancelling: a cancelled run that also failed with 11
        // reports errors, and only a cancelled run with 0 says it was cancelled.
        if (!cancelled && result == 0)
            OxMessageDlg(
                GetLocalizedText(1028, QStringLiteral("The export finished successfully.")), mtInformation, mbOK);
        else if (result != 0)
            OxMessageDlg(GetLocalizedText(1030, QStringLiteral("The export encountered one or more errors.")),
                mtInformation, mbOK);
        else
            OxMessageDlg(GetLocalizedText(1029, QStringLiteral("The export was cancelled.")), mtInformation, mbOK);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

// Opens the wizard over the main window, or without an owner when no MainWindow hook is set. The
// wizard is destroyed when this function returns, after the modal run.
void OxShowExportWizard()
{
    QWidget* owner = qobject_cast<QWidget*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
    std::unique_ptr<TFormWizExport> wizard(TFormOxBase::Create<TFormWizExport>(owner));
    // What the user selected in the tree comes ticked.
    if (auto* handler = dynamic_cast<TOxMainCmdH*>(CmdHandler(chkMain)); handler && handler->OnGetSelectedNodes) {
        // The selection call fills three lists, but only the relationships are needed, since they
        // name the places in the tree. If it returns false, Preselected stays empty and nothing
        // comes ticked.
        QList<TOxRQId> relships;
        QList<TOxRQId> items;
        QList<quint8> types;
        if (handler->OnGetSelectedNodes(nullptr, relships, items, types))
            wizard->Preselected = relships;
    }
    // Preselected has to be filled before this call, because it is used up when the items page is
    // first reached.
    wizard->ShowModal();
}
