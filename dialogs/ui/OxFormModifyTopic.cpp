/*
 * Edits the properties of one file item on five tab pages, which can stand in the form's own tab
 * widget or be moved into a host dialog. InitializePage loads FProps for RelshipId and fills the
 * controls; an edit runs through Changed, which reads the controls back into FProps, sets what is
 * enabled and reports the change. Validate and Update read the controls once more and leave the
 * checking and storing to FProps. TOxTopicEditorPlugIn owns the form, moves its pages to the
 * host's tab control and passes on the host's validate, update and cancel calls.
 */
#include "OxFormModifyTopic.h"

#include "OxDocForms.h"
#include "OxFormNewAssociation.h"
#include "OxFormVerifyPassword.h"
#include "OxLocalize.h"
#include "OxUCmdHooks.h"
#include "OxUCvRelationship.h"
#include "OxUDocCmdH.h"
#include "OxUMCComProcsLookup.h"
#include "OxUShellServices.h"
#include "OxUWorkingFiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

const QString ApplyToChildrenText = QStringLiteral("Apply settings to child file items (no undo)");

// The resolved or source address: read-only, a click opens it.
class TClickableUrlEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QLineEdit::mouseReleaseEvent(event);
        // Blank text opens nothing, so an item without an address leaves the click without effect.
        if (event->button() == Qt::LeftButton && !text().trimmed().isEmpty())
            ShellServices().Navigate(text().trimmed(), olmDefault, olocFloatingWin);
    }
};

// Gives back the widget in its own type, so that making, naming and assigning it fit in one
// expression.
template <class TWidget> TWidget* Named(TWidget* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QCheckBox* Box(QWidget* parent, const char* name, const QString& text)
{
    return Named(new QCheckBox(text, parent), name);
}

// Finds the address bar by its object name. A missing hook, window or box each gives an empty
// string, which callers take as no address available.
QString MainWindowAddress()
{
    QObject* window = CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr;
    auto* box = window ? window->findChild<QComboBox*>(QStringLiteral("cbAddressBar")) : nullptr;
    return box ? box->currentText().trimmed() : QString();
}

// The page has no parent at first; the tab widget takes it over in addTab. The help context
// travels as a property, which AddPages copies for the file page.
QWidget* Page(const char* name, int helpContext)
{
    auto* page = Named(new QWidget, name);
    page->setProperty("HelpContext", helpContext);
    return page;
}

} // namespace

TFormModifyTopic::TFormModifyTopic(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("FormModifyTopic"));
    auto* layout = new QVBoxLayout(this);
    FPages = Named(new QTabWidget(this), "PageControl");
    layout->addWidget(FPages);

    // File.
    FFilePanel = Page("pnlFileFields", 102);
    FUrl = Named(new QLineEdit(FFilePanel), "edUrl");
    FBrowse = Named(new QPushButton(FFilePanel), "btnBrowseFiles");
    FUseCurrent = Named(new QPushButton(FFilePanel), "btnUseCurrentUrl");
    FAuthor = Named(new QLineEdit(FFilePanel), "edAuthor");
    FEmail = Named(new QLineEdit(FFilePanel), "edEmail");
    FDoNotIndex = Box(FFilePanel, "cbDoNotIndex", QString());
    // InitializeForm reaches this group through the parent of FSize to set its title, so the label
    // must stay a direct child. The aggregate group is found through FAggImage in the same way.
    auto* facts = Named(new QGroupBox(FFilePanel), "gbFileProperties");
    FSize = Named(new QLabel(facts), "lblFileSize");
    FCreated = Named(new QLabel(facts), "lblCreated");
    FModified = Named(new QLabel(facts), "lblLastModified");
    FAccessed = Named(new QLabel(facts), "lblLastAccess");
    FSecondLabel = Named(new QLabel(FFilePanel), "lblSecondUrl");
    FSecondUrl = Named(new TClickableUrlEdit(FFilePanel), "edSecondUrl");

    // Browsing.
    auto* browsing = Page("tsBrowsing", 104);
    FPopups = Box(browsing, "cbPopups", QString());
    FPopupsLinks = Box(browsing, "cbPopupsLinks", QString());
    FFlash = Box(browsing, "cbFlash", QString());
    FNewTab = Box(browsing, "cbNewTab", QString());
    FApplyBrowsing = Box(browsing, "cbApplyBrowsing", QString());

    // Authentication.
    auto* authentication = Page("tsAuthentication", 103);
    FAuthRequired = Box(authentication, "cbAuthRequired", QString());
    FUserLabel = Named(new QLabel(authentication), "lblUserName");
    FUserName = Named(new QLineEdit(authentication), "edUserName");
    FPasswordLabel = Named(new QLabel(authentication), "lblPassword");
    FPassword = Named(new QLineEdit(authentication), "edPassword");
    FApplyAuth = Box(authentication, "cbApplyAuth", QString());

    // Offline Access.
    auto* offline = Page("tsOffline", 144);
    FOffline = Box(offline, "cbOffline", QString());
    FSyncOnExit = Box(offline, "cbSyncOnExit", QString());
    FDepthLabel = Named(new QLabel(offline), "lblDownloadPages");
    FDepth = Named(new QSpinBox(offline), "spLinksDepth");
    FDepthTail = Named(new QLabel(offline), "lblLinksDeep");
    FFollowExternal = Box(offline, "cbFollowExternal", QString());
    FOnlyHtml = Box(offline, "cbOnlyHtml", QString());
    FImages = Box(offline, "cbImages", QString());
    FObjects = Box(offline, "cbObjects", QString());
    FSoundVideo = Box(offline, "cbSoundVideo", QString());
    FScripts = Box(offline, "cbScripts", QString());
    FApplyOffline = Box(offline, "cbApplyOffline", QString());

    // Statistics.
    auto* statistics = Page("tsStatistics", 108);
    FRating = Named(new QComboBox(statistics), "cbRating");
    FViewDuration = Named(new QLabel(statistics), "lblViewDuration");
    auto* aggregate = Named(new QGroupBox(statistics), "gbAggregate");
    FAggImage = Named(new QLabel(aggregate), "imgAggRating");
    FAggRating = Named(new QLabel(aggregate), "lblAggRating");
    FAggDuration = Named(new QLabel(aggregate), "lblAggDuration");
    FCalculate = Named(new QPushButton(aggregate), "btnCalcAggregate");

    // Layouts.
    auto* file = new QVBoxLayout(FFilePanel);
    auto* fields = new QFormLayout;
    auto* urlRow = new QHBoxLayout;
    urlRow->addWidget(FUrl, 1);
    fields->addRow(Named(new QLabel(QStringLiteral("URL:"), FFilePanel), "lblUrl"), urlRow);
    auto* urlButtons = new QHBoxLayout;
    urlButtons->addStretch(1);
    urlButtons->addWidget(FBrowse);
    urlButtons->addWidget(FUseCurrent);
    fields->addRow(QString(), urlButtons);
    fields->addRow(Named(new QLabel(QStringLiteral("Author:"), FFilePanel), "lblAuthor"), FAuthor);
    fields->addRow(Named(new QLabel(QStringLiteral("Email:"), FFilePanel), "lblEmail"), FEmail);
    file->addLayout(fields);
    file->addWidget(FDoNotIndex);
    auto* factRows = new QFormLayout(facts);
    factRows->addRow(QStringLiteral("File Size:"), FSize);
    factRows->addRow(QStringLiteral("Created:"), FCreated);
    factRows->addRow(QStringLiteral("Last Modified:"), FModified);
    factRows->addRow(QStringLiteral("Last Access:"), FAccessed);
    file->addWidget(facts);
    auto* second = new QFormLayout;
    second->addRow(FSecondLabel, FSecondUrl);
    file->addLayout(second);
    file->addStretch(1);

    auto* browse = new QVBoxLayout(browsing);
    for (QWidget* w : { FPopups, FPopupsLinks, FFlash, FNewTab })
        browse->addWidget(w);
    FPopupsLinks->setContentsMargins(20, 0, 0, 0);
    browse->addStretch(1);
    browse->addWidget(FApplyBrowsing);

    auto* auth = new QVBoxLayout(authentication);
    auth->addWidget(FAuthRequired);
    auto* credentials = new QFormLayout;
    credentials->addRow(FUserLabel, FUserName);
    credentials->addRow(FPasswordLabel, FPassword);
    auth->addLayout(credentials);
    auth->addStretch(1);
    auth->addWidget(FApplyAuth);

    auto* off = new QVBoxLayout(offline);
    off->addWidget(FOffline);
    off->addWidget(FSyncOnExit);
    auto* depthRow = new QHBoxLayout;
    depthRow->addWidget(FDepthLabel);
    depthRow->addWidget(FDepth);
    depthRow->addWidget(FDepthTail);
    depthRow->addStretch(1);
    off->addLayout(depthRow);
    for (QWidget* w : { FFollowExternal, FOnlyHtml, FImages, FObjects, FSoundVideo, FScripts })
        off->addWidget(w);
    off->addStretch(1);
    off->addWidget(FApplyOffline);

    auto* stats = new QVBoxLayout(statistics);
    auto* statRows = new QFormLayout;
    statRows->addRow(Named(new QLabel(QStringLiteral("My Understanding:"), statistics), "lblRating"), FRating);
    statRows->addRow(
        Named(new QLabel(QStringLiteral("My viewing duration:"), statistics), "lblViewDurationCaption"), FViewDuration);
    stats->addLayout(statRows);
    auto* agg = new QFormLayout(aggregate);
    auto* aggRating = new QHBoxLayout;
    aggRating->addWidget(FAggImage);
    aggRating->addWidget(FAggRating, 1);
    agg->addRow(QStringLiteral("Understanding:"), aggRating);
    agg->addRow(QStringLiteral("Viewing duration:"), FAggDuration);
    agg->addRow(QString(), FCalculate);
    stats->addWidget(aggregate);
    stats->addStretch(1);

    // The order here gives these pages the tab indexes 1 to 4, after the file page at 0, and
    // InitializeForm sets the captions by those numbers. The file page is kept apart because
    // AddPages wraps it in a sheet instead of moving it directly.
    FMovable = { browsing, authentication, offline, statistics };
    FPages->addTab(FFilePanel, QString());
    for (QWidget* page : std::as_const(FMovable))
        FPages->addTab(page, QString());

    // Edits.
    for (QLineEdit* edit : { FUrl, FAuthor, FEmail, FUserName, FPassword })
        connect(edit, &QLineEdit::textEdited, this, [this] { Changed(); });
    // Unlike textEdited, the signals of the check boxes, the spin box and the combo box also come
    // when code sets a value; Changed ignores them while Initializing is set.
    for (QCheckBox* box : { FDoNotIndex, FPopups, FPopupsLinks, FFlash, FNewTab, FApplyBrowsing, FAuthRequired,
             FApplyAuth, FOffline, FSyncOnExit, FFollowExternal, FOnlyHtml, FImages, FObjects, FSoundVideo, FScripts,
             FApplyOffline })
        connect(box, &QCheckBox::toggled, this, [this] { Changed(); });
    connect(FDepth, &QSpinBox::valueChanged, this, [this] { Changed(); });
    connect(FRating, &QComboBox::currentIndexChanged, this, [this] { Changed(); });
    connect(FBrowse, &QPushButton::clicked, this, [this] { BrowseFiles(); });
    connect(FUseCurrent, &QPushButton::clicked, this, [this] { UseCurrentUrl(); });
    connect(FCalculate, &QPushButton::clicked, this, [this] { CalculateAggregates(); });
}

// Sets captions, limits and choices that do not depend on the item. It has to run while the pages
// are still in the form's own tab widget, since the tab texts are set by index.
void TFormModifyTopic::InitializeForm()
{
    setWindowTitle(QStringLiteral("Properties of File"));
    FPages->setTabText(0, GetLocalizedText(346, QStringLiteral("File")));
    FPages->setTabText(1, GetLocalizedText(347, QStringLiteral("Browsing")));
    FPages->setTabText(2, GetLocalizedText(348, QStringLiteral("Authentication")));
    FPages->setTabText(3, GetLocalizedText(349, QStringLiteral("Offline Access")));
    FPages->setTabText(4, GetLocalizedText(360, QStringLiteral("Statistics")));
    // A line edit applies its limit to setText as well, so a browsed path or a taken-over address
    // is cut to this length too.
    FUrl->setMaxLength(TOxFileItemProps::MaxUrlLength);
    FAuthor->setMaxLength(TOxFileItemProps::MaxAuthorLength);
    FEmail->setMaxLength(TOxFileItemProps::MaxEmailLength);
    FBrowse->setText(QStringLiteral("Browse Files..."));
    FUseCurrent->setText(QStringLiteral("Use Current URL"));
    FDoNotIndex->setText(QStringLiteral("Do not index the content of this item for seach purposes"));
    qobject_cast<QGroupBox*>(FSize->parentWidget())->setTitle(QStringLiteral("File Properties"));
    FSecondUrl->setReadOnly(true);
    FSecondUrl->setCursor(Qt::PointingHandCursor);
    FPopups->setText(QStringLiteral("Enable Popups (Override master popup blocking)"));
    FPopupsLinks->setText(QStringLiteral("Apply setting to links on page"));
    FFlash->setText(QStringLiteral("Enable Flash Animation"));
    FNewTab->setText(QStringLiteral("Open Page in New Tab"));
    const QString applyText = GetLocalizedText(368, ApplyToChildrenText);
    for (QCheckBox* box : { FApplyBrowsing, FApplyAuth, FApplyOffline })
        box->setText(applyText);
    FAuthRequired->setText(QStringLiteral("This page requires authentication"));
    FUserLabel->setText(QStringLiteral("User Name:"));
    FUserLabel->setBuddy(FUserName);
    FPasswordLabel->setText(QStringLiteral("Password:"));
    FPasswordLabel->setBuddy(FPassword);
    FPassword->setEchoMode(QLineEdit::Password);
    FOffline->setText(QStringLiteral("Make this page available offline"));
    FSyncOnExit->setText(QStringLiteral("Synchronize on exit."));
    FDepthLabel->setText(QStringLiteral("Download pages"));
    // setValue clamps to this range, so a loaded depth beyond the maximum shows as the maximum.
    FDepth->setRange(0, TOxFileItemProps::MaxLinksDepth);
    FDepthTail->setText(QStringLiteral("links deep from this page"));
    FFollowExternal->setText(QStringLiteral("Follow links outside of this page's Web site"));
    FOnlyHtml->setText(QStringLiteral("Only follow links to HTML pages"));
    FImages->setText(QStringLiteral("Download images"));
    FObjects->setText(QStringLiteral("Download ActiveX and Java applets"));
    FSoundVideo->setText(QStringLiteral("Download sound and video"));
    FScripts->setText(QStringLiteral("Download script files"));
    static const char* const ratings[] = { "Not rated", "Very weak", "Weak", "Moderate", "Strong", "Very strong" };
    // Emptied first, so that running this again does not double the entries.
    FRating->clear();
    // The index of an entry is the rating itself, which InitializePage, ReadBoxes and ShowRating
    // rely on. Rating 3 takes localized text 33, with "Moderate" as its fallback.
    for (int rating = 0; rating <= 5; ++rating)
        FRating->addItem(OxAssnStrengthIcon(rating), GetLocalizedText(30 + rating, QString::fromLatin1(ratings[rating])));
    qobject_cast<QGroupBox*>(FAggImage->parentWidget())->setTitle(QStringLiteral("Aggregated with children"));
    FCalculate->setText(QStringLiteral("Calculate A&ggregate Values"));
    FCalculate->setToolTip(GetLocalizedText(345,
        QStringLiteral("Use this form to view and change various details and control settings for the file.")));
}

void TFormModifyTopic::InitializePage()
{
    TOxWorkBusyCursor busy;
    Modified = false;
    // Filling the controls sends change signals. Without this flag the first of them would make
    // Changed read all controls back into FProps, overwriting loaded values that are not on the
    // page yet.
    Initializing = true;
    struct TDone {
        TFormModifyTopic* Form;
        // Clears the flag however the method ends; if loading throws, later edits would otherwise
        // go unnoticed.
        ~TDone() { Form->Initializing = false; }
    } done { this };
    // The id and the locale go in before Initialize, which does the loading.
    FProps.RelshipRQId = RelshipId;
    FProps.Locale = QLocale();
    FProps.Initialize();
    setWindowTitle(FProps.Title);
    FDoNotIndex->setChecked(FProps.DoNotIndex);
    FAuthor->setText(FProps.Author);
    FEmail->setText(FProps.AuthorEmail);
    FSize->setText(FProps.FileSizeText);
    FCreated->setText(FProps.CreatedText);
    FModified->setText(FProps.ModifiedText);
    FAccessed->setText(FProps.AccessedText);
    FUrl->setText(FProps.Url);
    // When the address is fixed, the box and its buttons are disabled, and ReadBoxes leaves
    // FProps.Url alone.
    FUrl->setEnabled(FProps.UrlEditable());
    FBrowse->setEnabled(FProps.UrlEditable());
    // Also needs an address in the main window. This is decided once at loading, so UseCurrentUrl
    // checks again when clicked.
    FUseCurrent->setEnabled(FProps.UrlEditable() && !MainWindowAddress().isEmpty());
    FSecondLabel->setText(FProps.SecondUrlLabel);
    FSecondUrl->setText(FProps.SecondUrl);
    FRating->setCurrentIndex(FProps.SelfRating);
    // Kept so that Update can tell whether the user's own rating changed and the aggregate needs a
    // new calculation.
    FLoadedRating = FProps.SelfRating;
    FViewDuration->setText(FProps.ViewDurationText);
    FPopups->setChecked(FProps.PopupsEnabled);
    FPopupsLinks->setChecked(FProps.PopupsApplyToLinks);
    FFlash->setChecked(FProps.FlashAnimEnabled);
    FNewTab->setChecked(FProps.OpenInNewTab);
    FAuthRequired->setChecked(FProps.AuthRequired);
    FUserName->setText(FProps.UserName);
    FPassword->setText(FProps.Password);
    FSyncOnExit->setChecked(FProps.SynchronizeOnExit);
    FOffline->setChecked(FProps.SupportOffline);
    FDepth->setValue(FProps.LinksDepth);
    FFollowExternal->setChecked(FProps.FollowExternal);
    FOnlyHtml->setChecked(FProps.OnlyHtml);
    FImages->setChecked(FProps.DownloadImages);
    FObjects->setChecked(FProps.DownloadObjects);
    FSoundVideo->setChecked(FProps.DownloadSoundVideo);
    FScripts->setChecked(FProps.DownloadScripts);
    // Aggregates are worked out on request, so values left from an earlier item are removed.
    FAggImage->clear();
    FAggRating->clear();
    FAggDuration->clear();
    for (QCheckBox* box : { FApplyBrowsing, FApplyAuth, FApplyOffline }) {
        // Unticked at each load, so that applying settings to the children is chosen anew for each
        // item.
        box->setChecked(false);
        box->setVisible(FProps.HasChildren);
    }
    // Called directly because Changed did nothing during the load.
    ApplyEnablingRules();
}

// Copies the controls into FProps without checking the values or changing a control. Disabled
// controls are read too, so their settings survive while the option above them is off.
void TFormModifyTopic::ReadBoxes()
{
    if (FProps.UrlEditable())
        FProps.Url = FUrl->text();
    FProps.Author = FAuthor->text();
    FProps.AuthorEmail = FEmail->text();
    FProps.DoNotIndex = FDoNotIndex->isChecked();
    // The combo box gives -1 when nothing is selected, which counts as rating 0.
    FProps.SelfRating = qMax(0, FRating->currentIndex());
    FProps.PopupsEnabled = FPopups->isChecked();
    FProps.PopupsApplyToLinks = FPopupsLinks->isChecked();
    FProps.FlashAnimEnabled = FFlash->isChecked();
    FProps.OpenInNewTab = FNewTab->isChecked();
    FProps.AuthRequired = FAuthRequired->isChecked();
    FProps.UserName = FUserName->text();
    FProps.Password = FPassword->text();
    FProps.SupportOffline = FOffline->isChecked();
    FProps.SynchronizeOnExit = FSyncOnExit->isChecked();
    FProps.LinksDepth = FDepth->value();
    FProps.FollowExternal = FFollowExternal->isChecked();
    FProps.OnlyHtml = FOnlyHtml->isChecked();
    FProps.DownloadImages = FImages->isChecked();
    FProps.DownloadObjects = FObjects->isChecked();
    FProps.DownloadSoundVideo = FSoundVideo->isChecked();
    FProps.DownloadScripts = FScripts->isChecked();
    // The boxes show only for an item with children; a page not in front
    // hides its boxes too, so the item decides.
    FProps.PropagateBrowsing = FProps.HasChildren && FApplyBrowsing->isChecked();
    FProps.PropagateAuthentication = FProps.HasChildren && FApplyAuth->isChecked();
    FProps.PropagateOffline = FProps.HasChildren && FApplyOffline->isChecked();
}

// The rules are kept in FProps and work on its values, so the controls are read first; otherwise a
// box just ticked would be judged by its former state.
void TFormModifyTopic::ApplyEnablingRules()
{
    ReadBoxes();
    for (QWidget* w : std::initializer_list<QWidget*> { FUserLabel, FUserName, FPasswordLabel, FPassword })
        w->setEnabled(FProps.CredentialsEnabled());
    for (QWidget* w : std::initializer_list<QWidget*> {
             FSyncOnExit, FDepthLabel, FDepth, FDepthTail, FImages, FObjects, FSoundVideo, FScripts })
        w->setEnabled(FProps.OfflineOptionsEnabled());
    FFollowExternal->setEnabled(FProps.LinkOptionsEnabled());
    FOnlyHtml->setEnabled(FProps.LinkOptionsEnabled());
}

// The common end of all edits. The enabling is brought up to date and Modified is set before
// OnModified runs, so the listener finds the form in its new state.
void TFormModifyTopic::Changed()
{
    if (Initializing)
        return;
    ApplyEnablingRules();
    Modified = true;
    if (OnModified)
        OnModified();
}

bool TFormModifyTopic::Validate()
{
    ReadBoxes();
    // FProps asks for the password confirmation through this callback. It refers to this form and
    // is needed during Validate only, so it is taken out again afterwards.
    FProps.ConfirmPassword = [this](const QString& password) {
        std::unique_ptr<TFormVerifyPassword> confirm(
            TFormOxBase::Create<TFormVerifyPassword>(Host ? Host : static_cast<QWidget*>(this)));
        // The unique_ptr deletes the dialog, so closing it must not.
        confirm->setAttribute(Qt::WA_DeleteOnClose, false);
        return confirm->VerifyPassword(password) == mrOk;
    };
    const bool valid = FProps.Validate();
    FProps.ConfirmPassword = nullptr;
    // Validation may have changed the address; the box then shows what will be stored, and the
    // next ReadBoxes does not bring the former text back.
    if (FProps.UrlEditable())
        FUrl->setText(FProps.Url);
    return valid;
}

// Stores the values without validating them, so Validate has to come first.
void TFormModifyTopic::Update()
{
    ReadBoxes();
    // Compared before FLoadedRating is moved on below, which makes a second Update without a new
    // choice skip the calculation.
    const bool ratingChanged = FRating->currentIndex() != FLoadedRating;
    bool synchronize = false;
    {
        // The block ends the busy cursor once the values are stored, before the refresh and a
        // possible synchronization.
        TOxWorkBusyCursor busy;
        synchronize = FProps.Update();
    }
    // The item's own rating counts in the aggregate, so it is calculated after storing. Only the
    // rating is shown here; the duration is left for the Calculate button.
    if (ratingChanged) {
        FLoadedRating = FRating->currentIndex();
        int rating = 0;
        QString duration;
        FProps.CalculateAggregates(rating, duration);
        ShowRating(FAggImage, FAggRating, rating);
    }
    // There may be no document handler, in which case no refresh is needed.
    if (TOxDocCmdH* documents = TOxDocCmdH::Instance())
        documents->RefreshAfterEdit(FindRelship(RelshipId));
    Modified = false;
    // Comes last, when the values are stored and the form counts as unmodified. FProps.Update
    // decides whether it is wanted.
    if (synchronize)
        OxDocSynchronizeRelship(Host ? Host : static_cast<QWidget*>(this), RelshipId);
}

// Takes the wording from the rating combo box, so both always read alike. The index is kept within
// 0 to 5: a rating of 7 reads like 5, and -1 like 0.
void TFormModifyTopic::ShowRating(QLabel* image, QLabel* text, int rating)
{
    image->setPixmap(OxAssnStrengthIcon(rating).pixmap(16, 16));
    text->setText(FRating->itemText(qBound(0, rating, 5)));
}

// Offers existing files only and starts from the address in the box. Leaving the dialog without a
// choice changes nothing.
void TFormModifyTopic::BrowseFiles()
{
    QFileDialog dialog(Host ? Host : static_cast<QWidget*>(this));
    dialog.setObjectName(QStringLiteral("BrowseFilesDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({ QStringLiteral("All Files (*.*) (*)"), QStringLiteral("html files (*.htm, *.html) (*.htm *.html)"),
        QStringLiteral("word files (*.doc, *.rtf) (*.doc *.rtf)"), QStringLiteral("spreadsheet files (*.xls) (*.xls)"),
        QStringLiteral("powerpoint files (*.ppt) (*.ppt)"), QStringLiteral("text files (*.txt) (*.txt)"),
        QStringLiteral("pdf files (*.pdf) (*.pdf)"),
        QStringLiteral("image files (*.bmp, *.gif, *.jpeg, *.jpg, *.png) (*.bmp *.gif *.jpeg *.jpg *.png)"),
        QStringLiteral("bitmap files (*.bmp) (*.bmp)"), QStringLiteral("gif files (*.gif) (*.gif)"),
        QStringLiteral("jpeg files (*.jpg, *.jpeg) (*.jpeg *.jpg)"), QStringLiteral("png files (*.png) (*.png)") });
    dialog.selectFile(FUrl->text());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    FUrl->setText(dialog.selectedFiles().first());
    // setText does not send textEdited, so the change is reported by hand.
    Changed();
}

void TFormModifyTopic::UseCurrentUrl()
{
    // Read at the time of the click, as the address bar may have changed or been emptied since the
    // button was enabled.
    const QString address = MainWindowAddress();
    if (address.isEmpty())
        return;
    FUrl->setText(address);
    Changed();
}

// Fills the labels only. Nothing becomes modified by it, because the aggregates are not among the
// values ReadBoxes takes.
void TFormModifyTopic::CalculateAggregates()
{
    TOxWorkBusyCursor busy;
    int rating = 0;
    QString duration;
    FProps.CalculateAggregates(rating, duration);
    ShowRating(FAggImage, FAggRating, rating);
    FAggDuration->setText(duration);
}

// ---- TOxTopicEditorPlugIn ----

TOxTopicEditorPlugIn::TOxTopicEditorPlugIn()
    : FPageForm(TFormOxBase::Create<TFormModifyTopic>(nullptr))
{
    // The plug-in deletes the form in its destructor, so closing the form must not delete it
    // before.
    FPageForm->setAttribute(Qt::WA_DeleteOnClose, false);
    // OnModified of the plug-in is looked up at each change, so the host may set it after
    // construction.
    FPageForm->OnModified = [this] {
        if (OnModified)
            OnModified(this);
    };
}

// Pages moved by AddPages belong to the host's widgets by then and are destroyed with those;
// deleting the form takes only what is still below it.
TOxTopicEditorPlugIn::~TOxTopicEditorPlugIn()
{
    delete FPageForm;
}

bool TOxTopicEditorPlugIn::GetModified()
{
    return FPageForm->Modified;
}

// Changes the flag without calling OnModified, so a host that resets it gets no notification back.
void TOxTopicEditorPlugIn::SetModified(bool modified)
{
    FPageForm->Modified = modified;
}

void TOxTopicEditorPlugIn::InitializeEditorForm()
{
    // The captions were read when the form was made.
}

// Moves the form's pages into the host's tab control when exactly one item is edited; otherwise no
// page is added, and the validate and update calls below do nothing. The form stays hidden, but
// its methods go on working on the moved controls.
void TOxTopicEditorPlugIn::AddPages(QTabWidget* pageControl)
{
    if (!Single() || !pageControl)
        return;
    // The id and the host are set first, since InitializePage loads the item by that id and the
    // host becomes the parent of later dialogs.
    FPageForm->RelshipId = *ItemIds->GetItem(0);
    FPageForm->Host = Host;
    FPageForm->InitializePage();
    QTabWidget* own = FPageForm->PageControl();
    auto* sheet = new QWidget(pageControl);
    sheet->setObjectName(QStringLiteral("tsFile"));
    sheet->setProperty("HelpContext", FPageForm->FilePanel()->property("HelpContext"));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // Read before the tab is removed, because afterwards indexOf no longer finds the page.
    const QString fileCaption = own->tabText(own->indexOf(FPageForm->FilePanel()));
    own->removeTab(own->indexOf(FPageForm->FilePanel()));
    FPageForm->FilePanel()->setParent(sheet);
    layout->addWidget(FPageForm->FilePanel());
    // A widget is hidden when it gets a new parent. Inside the sheet it has to be shown
    // explicitly, while the pages below are shown by the tab control they are added to.
    FPageForm->FilePanel()->show();
    pageControl->addTab(sheet, fileCaption);
    for (QWidget* page : FPageForm->MovablePages()) {
        // Looked up anew for each page, as each removal moves the others up: with the file page
        // gone, Browsing has moved from index 1 to 0, and once it is removed Authentication is at
        // 0.
        const int at = own->indexOf(page);
        const QString caption = own->tabText(at);
        own->removeTab(at);
        page->setParent(pageControl);
        pageControl->addTab(page, caption);
    }
}

// Without a single item there is no page to check, so the host may go on.
bool TOxTopicEditorPlugIn::DlgConfigValidate()
{
    return !Single() || FPageForm->Validate();
}

void TOxTopicEditorPlugIn::DlgConfigUpdate()
{
    // Runs whether or not something was modified; the host decides when to call it.
    if (Single())
        FPageForm->Update();
}

// Nothing is stored before Update, so clearing the flag is enough, and cancelling is always
// allowed.
void TOxTopicEditorPlugIn::DlgConfigCancel(bool& allow)
{
    allow = true;
    FPageForm->Modified = false;
}
