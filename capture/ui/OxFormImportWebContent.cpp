/*
 * Asks how the links of one web page should be imported, then crawls them into the target tree
 * behind a progress dialog. The source fills the address, credentials and stored choices; the
 * controls then hold the options, and they are read back when the import starts or settings are
 * saved. Cancelling goes through a flag on the crawler, which is set both by this form and by the
 * progress dialog. The form must be initialized before it is given a source, since the settings
 * object is created there.
 */
#include "OxFormImportWebContent.h"

#include "OxFormPersistence.h"
#include "OxFormProgress.h"
#include "OxScriptCrawl.h"
#include "OxUAppServices.h"
#include "OxUFormWidgets.h"
#include "OxUPrompt.h"
#include "OxUToolsPath.h"
#include "OxUndoRedo.h"
#include "OxXMLStore.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <memory>

namespace {

// The progress dialog as the import sees it.
class TOxFormImportProgress : public IOxWebImportProgress {
public:
    // The form is borrowed, not owned. The adapter is built inside the progress callback and must
    // not outlive it.
    explicit TOxFormImportProgress(TFormProgress* form)
        : FForm(form)
    {
    }
    bool Cancelled() const override { return FForm->Cancelled(); }
    void SetSectionProgress(const QString& caption, int position, int maximum, int itemCount) override
    {
        FForm->SetSectionProgress(caption, position, maximum, itemCount);
    }
    void SetItemProgress(const QString& text, int position, int maximum) override
    {
        FForm->SetItemProgress(text, position, maximum);
    }
    void StepItem(const QString& text, int step) override { FForm->StepItem(text, step); }
    void Finish() override { FForm->Finish(); }

private:
    TFormProgress* FForm;
};

} // namespace

TFormImportWebContent::TFormImportWebContent(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("FormImportWebContent"));
    setWindowTitle(QStringLiteral("Import Webpage Hyperlinks"));
    FCrawler.UserAgent = QStringLiteral("Mozilla/4.0 (compatible; MSIE 6.0; Win32)");
    FCrawler.ReadBuffer = 2048;
    FCrawler.ScriptLinkCollector = OxScriptLinkCollector();

    auto* layout = new QVBoxLayout(this);
    auto* title = OxNamed(new QLabel(QStringLiteral("Import Webpage Hyperlinks as Items"), this), "lblTitle");
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto* description
        = OxNamed(new QLabel(QStringLiteral("Use this form to create a structure of document items for the hyperlinks "
                                            "contained on a website.  Select the web page you want to import from and "
                                            "click \"OK\". You can choose to follow links up to three levels deep."),
                      this),
            "lblDescription");
    description->setWordWrap(true);
    layout->addWidget(description);

    auto* urlRow = new QFormLayout;
    FUrl = OxNamed(new QLineEdit(this), "edtUrl");
    // Being read-only stops typing but not setText, so the address comes from SetSource, and that
    // call still emits textChanged for UpdateOk.
    FUrl->setReadOnly(true);
    FUrl->setMaxLength(250);
    urlRow->addRow(QStringLiteral("URL:"), FUrl);
    layout->addLayout(urlRow);

    FAuthGroup = OxNamed(new QGroupBox(this), "grpAuthentication");
    auto* authLayout = new QFormLayout(FAuthGroup);
    FAuth = OxNamed(new QCheckBox(QStringLiteral("Requires Authentication"), FAuthGroup), "chkRequiresAuth");
    authLayout->addRow(FAuth);
    FUserName = OxNamed(new QLineEdit(FAuthGroup), "edtUserName");
    FPassword = OxNamed(new QLineEdit(FAuthGroup), "edtPassword");
    FPassword->setEchoMode(QLineEdit::Password);
    authLayout->addRow(QStringLiteral("User Name:"), FUserName);
    authLayout->addRow(QStringLiteral("Password:"), FPassword);
    layout->addWidget(FAuthGroup);

    auto* general = OxNamed(new QGroupBox(QStringLiteral(" General Options "), this), "grpGeneral");
    auto* generalLayout = new QVBoxLayout(general);
    auto* levelsRow = new QHBoxLayout;
    levelsRow->addWidget(new QLabel(QStringLiteral("Levels to follow:"), general));
    FLevels = OxNamed(new QSpinBox(general), "edtLevels");
    // The spin box also clamps values set by code: a stored level of 5 would show, and be read
    // back, as 3.
    FLevels->setRange(1, 3);
    levelsRow->addWidget(FLevels);
    levelsRow->addStretch(1);
    generalLayout->addLayout(levelsRow);
    // Adds boxes to the layout in call order, so the order of the calls below is the order on
    // screen. It returns the box so that the member can keep it.
    const auto check = [&](QWidget* owner, QVBoxLayout* to, const char* name, const char* text) {
        auto* box = OxNamed(new QCheckBox(QLatin1String(text), owner), name);
        to->addWidget(box);
        return box;
    };
    FDontFollowExternal = check(general, generalLayout, "chkDontFollowExternal", "Don't follow external links");
    FSkipDuplicates = check(general, generalLayout, "chkSkipDuplicates", "Skip duplicate links");
    FWebContentOnly = check(general, generalLayout, "chkWebContentOnly", "Import web content only");
    FSortLinks = check(general, generalLayout, "chkSortLinks", "Sort imported links by title");
    FRunScripts = check(general, generalLayout, "chkRunScripts", "Run scripts while parsing");
    layout->addWidget(general);

    auto* dups = OxNamed(new QGroupBox(QStringLiteral(" Duplicate Titles "), this), "grpDuplicates");
    auto* dupsLayout = new QVBoxLayout(dups);
    dupsLayout->addWidget(
        new QLabel(QStringLiteral("When two links within the same parent have the same title:"), dups));
    // Radio buttons with the same parent exclude one another, so these three form one choice
    // without a button group. Moving one to another parent would break that.
    FIgnoreDups = OxNamed(new QRadioButton(QStringLiteral("Ignore the Link"), dups), "rdIgnoreDups");
    FReplaceDups = OxNamed(new QRadioButton(QStringLiteral("Replace the Link"), dups), "rdReplaceDups");
    FDuplicateDups = OxNamed(new QRadioButton(QStringLiteral("Duplicate the Link"), dups), "rdDuplicateDups");
    dupsLayout->addWidget(FIgnoreDups);
    dupsLayout->addWidget(FReplaceDups);
    dupsLayout->addWidget(FDuplicateDups);
    FIgnoreEmptyTitles = check(dups, dupsLayout, "chkIgnoreEmptyTitles", "Ignore links with no title");
    layout->addWidget(dups);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    FOk = OxNamed(new QPushButton(QStringLiteral("&OK"), this), "btnOk");
    FOk->setDefault(true);
    auto* cancel = OxNamed(new QPushButton(QStringLiteral("&Cancel"), this), "btnCancel");
    buttons->addWidget(FOk);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // Gives every option control a defined state even if no settings store is ever supplied.
    // Stored choices replace these values later, in SetSource.
    ShowOptions(TOxImportWebContentOptions());
    connect(FAuth, &QCheckBox::toggled, this, &TFormImportWebContent::AuthToggled);
    connect(FUrl, &QLineEdit::textChanged, this, &TFormImportWebContent::UpdateOk);
    connect(FOk, &QPushButton::clicked, this, &TFormImportWebContent::OkClicked);
    connect(cancel, &QPushButton::clicked, this, [this] {
        FCrawler.Cancelled = true;
        SetModalResult(mrCancel);
    });
    // A new check box is already off and emits no toggled signal for that, so the name and
    // password fields must be disabled by hand. UpdateOk is called for the same reason: the
    // address is still empty.
    AuthToggled(false);
    UpdateOk();
}

TFormImportWebContent::~TFormImportWebContent() = default;

void TFormImportWebContent::InitializeForm()
{
    // The form is passed as parent and deletes this object. SetSource and RunImport use the
    // pointer without a null check, so neither may be called before this method.
    FPersistence = new TOxFormPersistence(this);
    FPersistence->StorageParts = pmxspLocation;
    FPersistence->OnGetSettings = [this](QObject*, TOxXMLKey* key) {
        // Starts from what the controls show, so an option that Read does not set keeps its
        // present value.
        TOxImportWebContentOptions options = Options();
        options.Read(*key);
        ShowOptions(options);
    };
    // The options are read from the controls at the moment of saving, so what is stored is what
    // the user last chose.
    FPersistence->OnSetSettings = [this](QObject*, TOxXMLKey* key) { Options().Write(*key); };
}

void TFormImportWebContent::ShowOptions(const TOxImportWebContentOptions& options)
{
    FLevels->setValue(options.Levels);
    FDontFollowExternal->setChecked(options.DontFollowExternal);
    FSkipDuplicates->setChecked(options.SkipDuplicates);
    FWebContentOnly->setChecked(options.WebContentOnly);
    FRunScripts->setChecked(options.RunScripts);
    FSortLinks->setChecked(options.SortLinks);
    FIgnoreEmptyTitles->setChecked(options.IgnoreEmptyTitles);
    // Turning off the checked button of an exclusive set has no effect until another is turned on.
    // Going from Ignore to Replace, the first call changes nothing and the second moves the mark,
    // so the result is right from whichever choice was set before.
    FIgnoreDups->setChecked(options.Duplicates == cdIgnore);
    FReplaceDups->setChecked(options.Duplicates == cdReplace);
    FDuplicateDups->setChecked(options.Duplicates == cdDuplicate);
}

TOxImportWebContentOptions TFormImportWebContent::Options() const
{
    TOxImportWebContentOptions options;
    options.Levels = FLevels->value();
    options.DontFollowExternal = FDontFollowExternal->isChecked();
    options.SkipDuplicates = FSkipDuplicates->isChecked();
    options.WebContentOnly = FWebContentOnly->isChecked();
    options.RunScripts = FRunScripts->isChecked();
    options.SortLinks = FSortLinks->isChecked();
    options.IgnoreEmptyTitles = FIgnoreEmptyTitles->isChecked();
    // If neither Replace nor Duplicate is checked the answer is cdIgnore, which also covers the
    // case of no button being checked.
    options.Duplicates = FReplaceDups->isChecked() ? cdReplace : FDuplicateDups->isChecked() ? cdDuplicate : cdIgnore;
    return options;
}

void TFormImportWebContent::SetSource(const TOxImportWebContentSource& source)
{
    // The structure is copied, but Target and Settings remain pointers to the caller's objects,
    // which must live as long as the form uses them.
    FSource = source;
    FUrl->setText(source.Url);
    // A change of state here emits toggled, so AuthToggled enables or disables the two fields.
    FAuth->setChecked(source.RequiresAuthentication);
    if (source.RequiresAuthentication) {
        FUserName->setText(source.UserName);
        FPassword->setText(source.Password);
    }
    // Without a store the defaults stay in place and RunImport has nowhere to save to.
    if (source.Settings) {
        FPersistence->SetXmlStore(source.Settings);
        // The key path must be set before the restore, which reads from it. A layouts path of
        // "Layouts" gives "Layouts\Import Web Topics"; an empty one gives the bare name, without a
        // leading backslash.
        FPersistence->KeyPath = source.LayoutsKeyPath.isEmpty()
            ? QStringLiteral("Import Web Topics")
            : source.LayoutsKeyPath + QStringLiteral("\\Import Web Topics");
        FPersistence->RestoreSettings();
    }
}

void TFormImportWebContent::AuthToggled(bool on)
{
    FUserName->setEnabled(on);
    FPassword->setEnabled(on);
    // The focus moves only when the user ticks the box in the open dialog. When SetSource ticks it
    // before the form is shown, the initial focus is left alone.
    if (on && isVisible()) {
        FUserName->setFocus();
        FUserName->selectAll();
    }
}

void TFormImportWebContent::UpdateOk()
{
    FOk->setEnabled(!FUrl->text().isEmpty());
}

bool TFormImportWebContent::RunImport()
{
    // Returns before anything is touched: no crawl, no clearing of the undo history and no saving
    // of settings.
    if (!FSource.Target)
        return false;
    // Text can remain in the disabled fields after the box is cleared, so the check box decides
    // whether it is used. Cleared means both values are empty.
    const QString userName = FAuth->isChecked() ? FUserName->text() : QString();
    const QString password = FAuth->isChecked() ? FPassword->text() : QString();
    const TOxImportWebContentOptions options = Options();
    options.ApplyTo(FCrawler);
    const QString startUrl = FUrl->text();
    // The page's own credentials go to its own address only.
    FCrawler.OnServerAuthenticate
        = [&](TOxWebCacheManager*, const QString& url, QString& user, QString& pass, bool prompt) {
              // A request to prompt is declined, as is any address that SameUrl does not match
              // with the start page. Links to other pages therefore do not receive the name and
              // password through this handler.
              if (prompt || !SameUrl(url, startUrl))
                  return false;
              user = userName;
              pass = password;
              // With no user name there is nothing to offer, so the handler reports that it has no
              // credentials, even if a password was typed.
              return !userName.isEmpty();
          };
    bool ok = false;
    try {
        // The lambdas use this function's local variables by reference, which holds only because
        // they are called while it is still running.
        const int result = ExecuteWithProgress(
            QStringLiteral("Importing Topic Structure"),
            QStringLiteral("This shows the progress of the generation of topics for the hyperlinks on the chosen "
                           "webpage. If you selected several levels, the progress will adapt itself as levels are "
                           "imported."),
            this,
            [&](TFormProgress* form) {
                TOxFormImportProgress progress(form);
                TOxWebContentImport import(FCrawler, *FSource.Target, progress);
                try {
                    import.Run(startUrl, options.Levels, FSource.ParentItemRQId, userName, password);
                } catch (...) {
                    // A failed run must not leave its pending updates in the target. The exception
                    // is then thrown on, so that the failure is not mistaken for a finished
                    // import.
                    FSource.Target->DiscardUpdates();
                    throw;
                }
            },
            [this](QObject*, bool& allow) {
                // Only sets the flag and lets the dialog cancel.
                FCrawler.Cancelled = true;
                allow = true;
            },
            true, false, true, false, 2000, 0, ProgressClock);
        // Both conditions are needed: a dialog that ends with mrOk still counts as cancelled if
        // the crawler's flag was set on the way. After an exception this line is skipped and ok
        // stays false.
        ok = result == mrOk && !FCrawler.Cancelled;
    } catch (const std::exception& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
    // The handler refers to startUrl, userName and password, which vanish when this function
    // returns, while the crawler lives on as a member. Left in place, it would read dead variables
    // on a later request.
    FCrawler.OnServerAuthenticate = {};
    // What the import created cannot be undone step by step.
    if (AppServices())
        AppServices()->UndoCtlr().Clear();
    // Reached after a failed or cancelled import too, so the user's choices are kept for the next
    // attempt. The store is present only if SetSource was given one.
    if (FPersistence->XmlStore())
        FPersistence->SaveSettings();
    return ok;
}

void TFormImportWebContent::OkClicked()
{
    RunImport();
    SetModalResult(mrOk);
}

int OxShowImportWebContent(QWidget* parent, const TOxImportWebContentSource& source)
{
    // The source must be set between creation and ShowModal, so that the dialog opens with its
    // address and stored choices. The form is destroyed on return, together with its crawler and
    // the copied password.
    std::unique_ptr<TFormImportWebContent> form(TFormOxBase::Create<TFormImportWebContent>(parent));
    form->SetSource(source);
    return form->ShowModal();
}
#include "moc_OxFormImportWebContent.cpp"
