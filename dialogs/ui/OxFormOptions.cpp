/*
 * Runs the options dialog: five tabbed pages of controls built in code, filled from a values
 * structure and read back into it on Apply. The constructor builds the pages first and then finds
 * the controls by type to connect them, so a control created after that point would not be
 * tracked. On initialisation the stored options go into FValues, a copy goes into FBefore, and
 * ShowValues fills the controls. Apply collects the controls into FValues, writes them against
 * FBefore and then makes them the new baseline. FFilling silences the change handlers while code
 * rather than the user sets the controls.
 */
#include "OxFormOptions.h"

#include "OxAutostart.h"
#include "OxDataModule.h"
#include "OxDlgConf.h"
#include "OxFormKOBrowser.h"
#include "OxFormStringListEdit.h"
#include "OxLocalize.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainSettings.h"
#include "OxUMainWindow.h"
#include "OxUMiscWidgets.h"
#include "OxUPrompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QStandardPaths>
#include <QTabWidget>
#include <QVBoxLayout>

#include <limits>

namespace {

QGroupBox* Group(const QString& title, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    // Constructing the layout with the box as parent installs it there. Add and the casts to
    // QVBoxLayout in the page builders rely on every group box having this layout.
    new QVBoxLayout(box);
    return box;
}

// Only for boxes made by Group, as it uses their layout without a test. The widget becomes a child
// of the box, whatever parent it was created with.
void Add(QGroupBox* box, QWidget* widget)
{
    box->layout()->addWidget(widget);
}

// The range given here is also what CheckSpin reads back as the limits of its check, so a bound is
// stated in one place.
QSpinBox* Spin(QWidget* parent, const char* name, int minimum, int maximum)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setRange(minimum, maximum);
    // The check below tells the user of a value out of range; the box
    // itself takes any number.
    spin->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    return spin;
}

// Hands back the same pointer with its concrete type, so that a control can be created, named and
// stored in its member in one expression.
template <class T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Works on its own copy, so the caller's caption stays as it was: "R&D" becomes "R&&D".
// ShowHomeItem still needs the plain caption for the tool tip.
QString DoubledAmpersands(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

bool TFormOptions::ReadStartOnLogin(bool& onLogin, bool& minimized)
{
    // Both results are cleared first, so the caller gets defined values even for a flag that Read
    // leaves alone.
    onLogin = false;
    minimized = false;
    TOxAutostart().Read(onLogin, minimized);
    return true;
}

// Tells the user itself when writing fails, with the reason on a second line if there is one, and
// returns false.
bool TFormOptions::WriteStartOnLogin(bool onLogin, bool minimized)
{
    QString error;
    // Starting minimized has no meaning without starting on login, so the pair false and true is
    // written as false and false.
    if (TOxAutostart().Write(onLogin, onLogin && minimized, &error))
        return true;
    OxMessageDlg(GetLocalizedText(254, QStringLiteral("Error writing startup options to the registry"))
            + (error.isEmpty() ? QString() : QStringLiteral("\n") + error),
        mtError, mbOK);
    return false;
}

// The settings object and the two lists are kept as references, not copied, so they must outlive
// the dialog. The dialog reads from them on initialisation and writes to them in Apply.
TFormOptions::TFormOptions(
    TOxMainSettings& mainSettings, TOxStringList& mainCmdH, TOxStringList& docCmdH, QWidget* parent)
    : TFormOxDlgBase(parent, true, true)
    , FMainSettings(mainSettings)
    , FMainCmdH(mainCmdH)
    , FDocCmdH(docCmdH)
{
    setObjectName(QStringLiteral("FormOptions"));
    BuildGeneralPage();
    BuildBrowsingPage();
    BuildOtherPage();
    BuildSpellingPage();
    BuildDialogsPage();
    FOkButton->setText(QStringLiteral("&OK"));
    // The title line and its description above the pages.
    if (auto* box = qobject_cast<QVBoxLayout*>(layout())) {
        auto* title = new QLabel(GetLocalizedText(189, QStringLiteral("Setup your preferred settings")), this);
        title->setObjectName(QStringLiteral("dlgTitle"));
        title->setStyleSheet(QStringLiteral("font-weight: bold"));
        auto* description = new QLabel(GetLocalizedText(190,
                                           QStringLiteral("Use this form to set various options that control the "
                                                          "operation of the application.")),
            this);
        description->setObjectName(QStringLiteral("dlgDescription"));
        description->setWordWrap(true);
        // Inserting at 0 and then at 1 keeps the title above its description; both push down what
        // the base class has already laid out.
        box->insertWidget(0, title);
        box->insertWidget(1, description);
    }
    resize(640, 560);

    // Every change of a control enables Apply and keeps the rules of the
    // dependent controls.
    const auto changed = [this] {
        // ShowValues changes nearly every control. Without this test, opening the dialog would
        // already count as a change by the user.
        if (FFilling)
            return;
        UpdateEnabling();
        SetApplyEnabled(true);
    };
    // The search covers all descendants, the tab pages included, so a new check box on a page is
    // connected without a line of its own.
    for (QCheckBox* box : findChildren<QCheckBox*>())
        connect(box, &QCheckBox::toggled, this, changed);
    for (QRadioButton* button : findChildren<QRadioButton*>())
        connect(button, &QRadioButton::toggled, this, changed);
    for (QSpinBox* spin : findChildren<QSpinBox*>()) {
        connect(spin, &QSpinBox::valueChanged, this, changed);
        // The box corrects a number out of range before it says it is
        // done: the number as typed is kept for the check.
        if (auto* text = spin->findChild<QLineEdit*>())
            connect(text, &QLineEdit::textEdited, spin, [spin](const QString& typed) { spin->setProperty("typed", typed); });
        // Fires on Enter and when the box loses the focus, not at each keystroke, so a half-typed
        // number is not reported.
        connect(spin, &QSpinBox::editingFinished, this, [this, spin] { CheckSpin(spin); });
    }
    // This signal comes only from typing, not from setText, which is why the Browse handlers
    // enable Apply themselves. The search also finds the line edits inside the spin boxes, so
    // typing a number there enables Apply before the box has taken it over.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        connect(edit, &QLineEdit::textEdited, this, changed);
    // Unlike textEdited, this signal also comes when code fills or clears the box, so filling a
    // combo box has to happen under FFilling.
    for (QComboBox* box : findChildren<QComboBox*>())
        connect(box, &QComboBox::currentIndexChanged, this, changed);
    // TakeValues reads the scan interval only when this flag is set. The general handler does not
    // know which control changed, so the box gets a second connection.
    connect(FScanInterval, &QSpinBox::valueChanged, this, [this] {
        if (!FFilling)
            FValues.ScanIntervalChanged = true;
    });
    // Citations need a place. When they are switched on with neither button chosen, Below is
    // taken, as otherwise the place would be stored as 0.
    connect(FAddCitation, &QCheckBox::toggled, this, [this](bool on) {
        if (!FFilling && on && !FAbove->isChecked() && !FBelow->isChecked())
            FBelow->setChecked(true);
    });

    DlgConfig()->OnInitialize = [this](QObject*) {
        Pages()->setCurrentIndex(0);
        OxReadOptions({ &FMainSettings.List(), &FMainCmdH, &FDocCmdH }, PopupsBlocked, FValues);
        ReadStartOnLogin(FStartOnLogin, FStartMinimized);
        // The copy is taken before ShowValues, which may drop a home item it cannot find. FBefore
        // then still holds the old id, and the two structures differ in that field.
        FBefore = FValues;
        ShowValues();
        // Comes last, so that the dialog opens with nothing to apply, whatever state the button
        // had before.
        SetApplyEnabled(false);
    };
    // The base dialog decides when to call this; all writing of options goes through Apply.
    DlgConfig()->OnUpdate = [this](QObject*) { Apply(); };
    DlgConfig()->OnHelp = [](QObject*, int page) {
        // General, Browsing, Other, Spelling and Thesaurus, Dialogs.
        static const int contexts[] = { 150, 148, 151, 152, 149 };
        // The array follows the order in which the constructor adds the pages, so moving a page
        // means moving its number too. Page 2, Other, gives 151; an index outside 0 to 4 gives 22.
        OxShowHelp(page >= 0 && page < 5 ? contexts[page] : 22);
    };
}

void TFormOptions::InitializeForm()
{
    // The base class goes first, so the title set afterwards is the one that stays.
    TFormOxDlgBase::InitializeForm();
    setWindowTitle(GetLocalizedText(188, QStringLiteral("Options")));
}

void TFormOptions::BuildGeneralPage()
{
    // The page has no parent until addTab hands it to the tab widget. Controls created with the
    // page as parent belong to it from the start and are destroyed with it.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    QGroupBox* home = Group(GetLocalizedText(236, QStringLiteral("Home Item Selection")), page);
    FHomeCaption = Named(new QLabel(page), "pnlHomeItem");
    FHomeCaption->setFrameShape(QFrame::StyledPanel);
    auto* homeButtons = new QHBoxLayout;
    auto* useCurrent = Named(new QPushButton(GetLocalizedText(238, QStringLiteral("Use Current")), page), "btnUseCurrent");
    auto* browse = Named(new QPushButton(GetLocalizedText(14, QStringLiteral("&Browse...")), page), "btnBrowseHome");
    auto* clear = Named(new QPushButton(GetLocalizedText(239, QStringLiteral("Clear")), page), "btnClearHome");
    for (QPushButton* button : { useCurrent, browse, clear })
        homeButtons->addWidget(button);
    Add(home, FHomeCaption);
    // Add takes widgets only, so a row of controls goes in through the box's own layout. The cast
    // holds because Group always creates a QVBoxLayout.
    static_cast<QVBoxLayout*>(home->layout())->addLayout(homeButtons);
    connect(useCurrent, &QPushButton::clicked, this, &TFormOptions::UseCurrentHomeItem);
    connect(browse, &QPushButton::clicked, this, &TFormOptions::BrowseHomeItem);
    connect(clear, &QPushButton::clicked, this, &TFormOptions::ClearHomeItem);
    layout->addWidget(home);

    QGroupBox* startup = Group(GetLocalizedText(240, QStringLiteral("Show On Startup")), page);
    FStartHome = Named(new QRadioButton(GetLocalizedText(241, QStringLiteral("The Home Item")), page), "rbHomeItem");
    FStartLast = Named(new QRadioButton(GetLocalizedText(242, QStringLiteral("The last viewed file")), page), "rbLastViewed");
    FStartBlank = Named(new QRadioButton(GetLocalizedText(243, QStringLiteral("A blank page")), page), "rbBlankPage");
    // Adding the buttons to the box makes them its children, and radio buttons exclude only their
    // siblings. Left as children of the page, the three would share one choice with any other
    // radio buttons there.
    for (QRadioButton* button : { FStartHome, FStartLast, FStartBlank })
        Add(startup, button);
    layout->addWidget(startup);

    QGroupBox* citations = Group(GetLocalizedText(206, QStringLiteral("Citations")), page);
    FAddCitation = Named(new QCheckBox(GetLocalizedText(207, QStringLiteral("Add Citation to Clipping")), page), "chkAddCitation");
    // The two places get a widget of their own, which makes them siblings and lets UpdateEnabling
    // grey them without touching the check box above.
    auto* places = new QWidget(page);
    auto* placesLayout = new QHBoxLayout(places);
    FAbove = Named(new QRadioButton(GetLocalizedText(208, QStringLiteral("Above Clipping")), places), "rbAbove");
    FBelow = Named(new QRadioButton(GetLocalizedText(209, QStringLiteral("Below Clipping")), places), "rbBelow");
    placesLayout->addWidget(FAbove);
    placesLayout->addWidget(FBelow);
    Add(citations, FAddCitation);
    Add(citations, places);
    layout->addWidget(citations);

    QGroupBox* settings = Group(GetLocalizedText(192, QStringLiteral("Settings")), page);
    auto* form = new QFormLayout;
    FDistanceUnit = Named(new QComboBox(page), "cboDistanceUnit");
    // The position in the list is the stored value: 0 for inch, 1 for centimeter. A new unit must
    // be added at the end, or stored settings change their meaning.
    FDistanceUnit->addItems({ GetLocalizedText(194, QStringLiteral("inch")), GetLocalizedText(195, QStringLiteral("centimeter")) });
    form->addRow(GetLocalizedText(193, QStringLiteral("Distance Measurement Unit:")), FDistanceUnit);
    FMinReindex = Spin(page, "spinMinReindex", 1, 1000000);
    form->addRow(GetLocalizedText(232, QStringLiteral("Minimum Reindex interval for Topics (minutes):")), FMinReindex);
    static_cast<QVBoxLayout*>(settings->layout())->addLayout(form);
    FUnicode = Named(new QCheckBox(GetLocalizedText(200, QStringLiteral("Use Unicode for new notes")), page), "chkUnicode");
    Add(settings, FUnicode);
    auto* recovery = new QHBoxLayout;
    FAutoRecovery = Named(new QCheckBox(GetLocalizedText(201, QStringLiteral("Save auto-recovery information for note editor every")), page), "chkAutoRecovery");
    FAutoRecoveryMins = Spin(page, "spinAutoRecovery", 1, 120);
    recovery->addWidget(FAutoRecovery);
    recovery->addWidget(FAutoRecoveryMins);
    recovery->addWidget(new QLabel(GetLocalizedText(202, QStringLiteral("minutes")), page));
    static_cast<QVBoxLayout*>(settings->layout())->addLayout(recovery);
    layout->addWidget(settings);

    QGroupBox* keywords = Group(QStringLiteral("Keywords"), page);
    FAutoCollect = Named(new QCheckBox(QStringLiteral("Auto-collect keywords from added web page items"), page), "chkAutoCollect");
    Add(keywords, FAutoCollect);
    layout->addWidget(keywords);
    layout->addStretch();
    Pages()->addTab(page, GetLocalizedText(191, QStringLiteral("General")));
}

void TFormOptions::BuildBrowsingPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    QGroupBox* inBrowser = Group(GetLocalizedText(213, QStringLiteral("View in Browser")), page);
    Add(inBrowser, new QLabel(GetLocalizedText(214, QStringLiteral("Extensions of local files to open in the browser (without a leading \".\")")), page));
    auto* row = new QHBoxLayout;
    FExtensions = Named(new QListWidget(page), "lbExtensions");
    // List mode alone puts the entries in one column. Flow from left to right with wrapping turns
    // them into rows of short words, which suits the low height set below.
    FExtensions->setViewMode(QListView::ListMode);
    FExtensions->setFlow(QListView::LeftToRight);
    FExtensions->setWrapping(true);
    FExtensions->setMaximumHeight(80);
    auto* edit = Named(new QPushButton(GetLocalizedText(17, QStringLiteral("&Edit")), page), "btnEditExtensions");
    row->addWidget(FExtensions, 1);
    row->addWidget(edit);
    static_cast<QVBoxLayout*>(inBrowser->layout())->addLayout(row);
    // The list only displays the extensions. EditExtensions changes them in FValues and then
    // refills the list.
    connect(edit, &QPushButton::clicked, this, &TFormOptions::EditExtensions);
    layout->addWidget(inBrowser);

    QGroupBox* trees = Group(GetLocalizedText(215, QStringLiteral("Navigation Trees")), page);
    FSingleClick = Named(new QCheckBox(GetLocalizedText(216, QStringLiteral("Open items with one click")), page), "chkSingleClick");
    Add(trees, FSingleClick);
    layout->addWidget(trees);
    QGroupBox* popups = Group(GetLocalizedText(217, QStringLiteral("Popup Control")), page);
    FPopups = Named(new QCheckBox(GetLocalizedText(218, QStringLiteral("Block Popups (Override on individual item basis via item properties)")), page), "chkPopups");
    Add(popups, FPopups);
    layout->addWidget(popups);
    QGroupBox* tabs = Group(QStringLiteral("Tabbed Display"), page);
    FNewTab = Named(new QCheckBox(GetLocalizedText(219, QStringLiteral("Open files in new tab")), page), "chkNewTab");
    FTabRows = Named(new QCheckBox(GetLocalizedText(220, QStringLiteral("Multiple tab rows")), page), "chkTabRows");
    Add(tabs, FNewTab);
    Add(tabs, FTabRows);
    auto* length = new QHBoxLayout;
    FTabLength = Spin(page, "spinTabLength", 5, 10000);
    length->addWidget(new QLabel(GetLocalizedText(221, QStringLiteral("Max tab title length:")), page));
    length->addWidget(FTabLength);
    length->addStretch();
    static_cast<QVBoxLayout*>(tabs->layout())->addLayout(length);
    layout->addWidget(tabs);
    QGroupBox* network = Group(QStringLiteral("Network"), page);
    FOffline = Named(new QCheckBox(QStringLiteral("Set Work Offline mode on Network Disconnection"), page), "chkOffline");
    Add(network, FOffline);
    layout->addWidget(network);
    QGroupBox* highlighter = Group(QStringLiteral("Web Page Highlighter"), page);
    Add(highlighter, new QLabel(QStringLiteral("Repository for highlights and annotations:"), page));
    // Stays empty here. ShowValues has it filled each time, together with FHighlightIds, which
    // holds the id for each position in the box.
    FHighlightRepos = Named(new QComboBox(page), "cboHighlightsRepository");
    Add(highlighter, FHighlightRepos);
    layout->addWidget(highlighter);
    QGroupBox* navigation = Group(QStringLiteral("Browser Navigation"), page);
    FBackspace = Named(new QCheckBox(QStringLiteral("Backspace key navigation"), page), "chkBackspace");
    Add(navigation, FBackspace);
    layout->addWidget(navigation);
    layout->addStretch();
    Pages()->addTab(page, GetLocalizedText(211, QStringLiteral("Browsing")));
}

void TFormOptions::BuildOtherPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    QGroupBox* split = Group(GetLocalizedText(222, QStringLiteral("Split-view Position")), page);
    // Names and captions are both indexed by the stored split-view value, so the two arrays must
    // keep the same order.
    const char* names[] = { "rbSplitOff", "rbSplitTop", "rbSplitBottom", "rbSplitLeft", "rbSplitRight" };
    const QString captions[] = { GetLocalizedText(227, QStringLiteral("Off (Not shown)")),
        GetLocalizedText(223, QStringLiteral("Top")), GetLocalizedText(224, QStringLiteral("Bottom")),
        GetLocalizedText(225, QStringLiteral("Left")), GetLocalizedText(226, QStringLiteral("Right")) };
    auto* splitRow = new QHBoxLayout;
    // The index is the value stored as SplitViewAlign: 0 is off, 1 top, 2 bottom, 3 left and 4
    // right. The loop changes only the order on screen, where Off comes last but keeps its index
    // 0.
    for (int i : { 1, 2, 3, 4, 0 }) {
        FSplit[i] = Named(new QRadioButton(captions[i], page), names[i]);
        splitRow->addWidget(FSplit[i]);
    }
    // Nesting the row in the box's layout also makes the five buttons children of the box, so they
    // exclude each other and not the list location buttons.
    static_cast<QVBoxLayout*>(split->layout())->addLayout(splitRow);
    layout->addWidget(split);
    QGroupBox* list = Group(GetLocalizedText(228, QStringLiteral("List Open Location")), page);
    FListMain = Named(new QRadioButton(GetLocalizedText(229, QStringLiteral("Main Display")), page), "rbListMain");
    FListSplit = Named(new QRadioButton(GetLocalizedText(230, QStringLiteral("Split-view")), page), "rbListSplit");
    Add(list, FListMain);
    Add(list, FListSplit);
    layout->addWidget(list);
    QGroupBox* imported = Group(GetLocalizedText(244, QStringLiteral("Imported/Received Files")), page);
    FScanFiles = Named(new QCheckBox(GetLocalizedText(245, QStringLiteral("Scan imported/received files for viruses using:")), page), "chkScanFiles");
    FScanProgram = Named(new QLineEdit(page), "edScanProgram");
    FScanBrowse = Named(new QPushButton(GetLocalizedText(14, QStringLiteral("&Browse...")), page), "btnBrowseScanProgram");
    auto* scanRow = new QHBoxLayout;
    scanRow->addWidget(FScanProgram, 1);
    scanRow->addWidget(FScanBrowse);
    Add(imported, FScanFiles);
    static_cast<QVBoxLayout*>(imported->layout())->addLayout(scanRow);
    connect(FScanBrowse, &QPushButton::clicked, this, &TFormOptions::BrowseScanProgram);
    layout->addWidget(imported);
    QGroupBox* watches = Group(GetLocalizedText(1619, QStringLiteral("Folder Watches")), page);
    auto* interval = new QHBoxLayout;
    // The lower bound of 5 is repeated in ShowValues, which limits the stored number before it
    // reaches the box. Change both together.
    FScanInterval = Spin(page, "spinScanInterval", 5, std::numeric_limits<int>::max());
    interval->addWidget(new QLabel(GetLocalizedText(247, QStringLiteral("Scan interval (minutes):")), page));
    interval->addWidget(FScanInterval);
    interval->addStretch();
    static_cast<QVBoxLayout*>(watches->layout())->addLayout(interval);
    layout->addWidget(watches);
    QGroupBox* tray = Group(GetLocalizedText(248, QStringLiteral("System Tray")), page);
    FToTray = Named(new QCheckBox(GetLocalizedText(249, QStringLiteral("Minimize application to system tray")), page), "chkMinimizeToTray");
    FHideOnMinimize = Named(new QCheckBox(GetLocalizedText(250, QStringLiteral("Hide application when minimized to system tray")), page), "chkHideOnMinimize");
    FMinimizeOnClose = Named(new QCheckBox(GetLocalizedText(251, QStringLiteral("Minimize application to system tray on close (instead of exiting)")), page), "chkMinimizeOnClose");
    FOnLogin = Named(new QCheckBox(GetLocalizedText(252, QStringLiteral("Start application on login")), page), "chkStartOnLogin");
    FLoginMinimized = Named(new QCheckBox(GetLocalizedText(253, QStringLiteral("Start in minimized a state")), page), "chkStartMinimized");
    // These boxes depend on each other: all but the first need the tray option, and the last needs
    // start on login as well. UpdateEnabling keeps that rule.
    for (QCheckBox* box : { FToTray, FHideOnMinimize, FMinimizeOnClose, FOnLogin, FLoginMinimized })
        Add(tray, box);
    layout->addWidget(tray);
    auto* sound = new QHBoxLayout;
    FReminderSound = Named(new QLineEdit(page), "edReminderSound");
    sound->addWidget(new QLabel(GetLocalizedText(235, QStringLiteral("Path to sound file to play for reminders:")), page));
    sound->addWidget(FReminderSound, 1);
    auto* soundBrowse = Named(new QPushButton(GetLocalizedText(14, QStringLiteral("&Browse...")), page), "btnBrowseSound");
    auto* play = Named(new QPushButton(page), "btnPlaySound");
    play->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    play->setToolTip(QStringLiteral("Play sound"));
    sound->addWidget(soundBrowse);
    sound->addWidget(play);
    connect(soundBrowse, &QPushButton::clicked, this, &TFormOptions::BrowseReminderSound);
    connect(play, &QPushButton::clicked, this, &TFormOptions::PlayReminderSound);
    layout->addLayout(sound);
    layout->addStretch();
    Pages()->addTab(page, GetLocalizedText(204, QStringLiteral("Other")));
}

void TFormOptions::BuildSpellingPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* row = new QHBoxLayout;
    FThesaurus = Named(new QLineEdit(page), "edThesaurus");
    row->addWidget(new QLabel(GetLocalizedText(257, QStringLiteral("Thesaurus File:")), page));
    row->addWidget(FThesaurus, 1);
    auto* browse = Named(new QPushButton(GetLocalizedText(14, QStringLiteral("Browse...")), page), "btnBrowseThesaurus");
    row->addWidget(browse);
    connect(browse, &QPushButton::clicked, this, &TFormOptions::BrowseThesaurus);
    auto* spelling = Named(new QPushButton(GetLocalizedText(256, QStringLiteral("Spelling Options...")), page), "btnSpellingOptions");
    spelling->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(spelling, &QPushButton::clicked, this, [this] {
        // The spelling window is supplied from outside. The first test keeps an unset handler from
        // being called; no handler, or one that returns false, gives a beep.
        if (!ShowSpellingOptions || !ShowSpellingOptions(this))
            PlayBeep(5);
    });
    layout->addWidget(spelling);
    layout->addLayout(row);
    layout->addStretch();
    // In tab text a single ampersand marks the shortcut letter, so it is doubled to show one.
    Pages()->addTab(page, GetLocalizedText(255, QStringLiteral("Spelling && Thesaurus")));
}

void TFormOptions::BuildDialogsPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    QGroupBox* optional = Group(GetLocalizedText(259, QStringLiteral("Optional Dialogs")), page);
    FShowTip = Named(new QCheckBox(GetLocalizedText(260, QStringLiteral("Show tip on startup")), page), "chkShowTip");
    Add(optional, FShowTip);
    auto* timeout = new QHBoxLayout;
    // The timeout is greyed while the tip is switched off, but TakeValues still stores its number,
    // so it is there again when the tip is switched back on.
    FTipTimeout = Spin(page, "spinTipTimeout", 0, std::numeric_limits<int>::max());
    timeout->addWidget(new QLabel(GetLocalizedText(261, QStringLiteral("Hide startup tip after (seconds):")), page));
    timeout->addWidget(FTipTimeout);
    timeout->addStretch();
    static_cast<QVBoxLayout*>(optional->layout())->addLayout(timeout);
    FAskDismissAll = Named(new QCheckBox(GetLocalizedText(262, QStringLiteral("Ask for confirmation before dismissing all reminders")), page), "chkAskDismissAll");
    FPromptRefOrContent = Named(new QCheckBox(GetLocalizedText(264, QStringLiteral("Prompt on drag/drop of browser tab to navigation tree to choose reference or content copy")), page), "chkPromptRefOrContent");
    Add(optional, FAskDismissAll);
    Add(optional, FPromptRefOrContent);
    layout->addWidget(optional);
    layout->addStretch();
    Pages()->addTab(page, GetLocalizedText(258, QStringLiteral("Dialogs")));
}

// The opposite of TakeValues. As the change handlers are silent throughout, the enabling of
// dependent controls is worked out once at the end.
void TFormOptions::ShowValues()
{
    FFilling = true;
    // A reference, not a copy: the home item cleared further down through FValues is also cleared
    // as seen through v.
    const TOxOptionsValues& v = FValues;
    // The stored value is used as an index without a test, so it has to be 0 to 4 by the time it
    // gets here.
    FSplit[v.SplitViewAlign]->setChecked(true);
    (v.ListOpenInSplitView ? FListSplit : FListMain)->setChecked(true);
    FExtensions->clear();
    FExtensions->addItems(v.BrowserExtensions);
    FSingleClick->setChecked(v.SingleClickOpen);
    FPopups->setChecked(v.PopupsBlocked);
    FNewTab->setChecked(v.OpenInNewTab);
    FTabRows->setChecked(v.MultipleTabRows);
    FTabLength->setValue(v.MaxTabCaptionLength);
    FOffline->setChecked(v.SetOfflineOnDisconnect);
    FillHighlightRepositories();
    FBackspace->setChecked(v.BackspaceNavigation);
    FReminderSound->setText(v.ReminderSoundPath);
    FMinReindex->setValue(v.MinReindexIntervalMins);
    FDistanceUnit->setCurrentIndex(v.DistanceUnit);
    FUnicode->setChecked(v.Unicode);
    FAutoRecovery->setChecked(v.AutoRecovery);
    FAutoRecoveryMins->setValue(v.AutoRecoveryMins);
    FAddCitation->setChecked(v.AddCitation);
    // A checked button in an exclusive group cannot be unchecked by code. Exclusivity is lifted
    // for a moment so that a stored place of 0 can show neither button, even if one was checked
    // before.
    FAbove->setAutoExclusive(false);
    FBelow->setAutoExclusive(false);
    FAbove->setChecked(v.CitationPlace == 1);
    FBelow->setChecked(v.CitationPlace == 2);
    FAbove->setAutoExclusive(true);
    FBelow->setAutoExclusive(true);
    FAutoCollect->setChecked(v.AutoCollectKeywords);
    QString homeCaption;
    if (!v.HomeItem.EntityId.isEmpty()) {
        // The home item is stored by item id and has no caption of its own here, so the caption
        // comes from one of its places in the tree. A failed lookup must not keep the dialog from
        // opening; it just leaves the caption empty.
        try {
            if (const auto item = FindItem(v.HomeItem))
                if (const auto place = GetItemRelship(item, 1, false))
                    homeCaption = place->GetCaption();
        } catch (const std::exception&) {
        }
        // An item without a place or caption to show is treated as no home item. Clearing it here
        // makes UpdateEnabling grey the Home Item button as well.
        if (homeCaption.isEmpty())
            FValues.HomeItem = NullRQId;
    }
    ShowHomeItem(homeCaption);
    (v.ShowOnStartup == 0 ? FStartHome : v.ShowOnStartup == 2 ? FStartBlank : FStartLast)->setChecked(true);
    FScanProgram->setText(v.VirusScanProgPath);
    FScanFiles->setChecked(v.ScanImportedFiles);
    // The stored interval has 64 bits, so it is limited before the cast, not after. A stored 2
    // shows as 5, and a number beyond the int range shows as the largest int.
    FScanInterval->setValue(int(qBound(qint64(5), v.ScanIntervalMins, qint64(std::numeric_limits<int>::max()))));
    FToTray->setChecked(v.MinimizeToTray);
    FHideOnMinimize->setChecked(v.HideOnMinimize);
    FMinimizeOnClose->setChecked(v.MinimizeOnClose);
    // The two login flags are not part of FValues. They come from ReadStartOnLogin and are written
    // separately in Apply.
    FOnLogin->setChecked(FStartOnLogin);
    FLoginMinimized->setChecked(FStartMinimized);
    FThesaurus->setText(v.ThesaurusFilePath);
    FShowTip->setChecked(v.ShowTipOnStartup);
    FTipTimeout->setValue(v.TipTimeoutSecs);
    FAskDismissAll->setChecked(v.AskDismissAll);
    FPromptRefOrContent->setChecked(v.PromptRefOrContent);
    FFilling = false;
    // Must follow the reset of the home item above, as the Home Item button depends on it.
    UpdateEnabling();
}

// Reads controls whether they are enabled or greyed, so switching off a main option does not lose
// the values that depend on it. The Home Item button is the exception.
void TFormOptions::TakeValues()
{
    TOxOptionsValues& v = FValues;
    // With no button checked the loop finds nothing and the previous value stays.
    for (int i = 0; i < 5; ++i)
        if (FSplit[i]->isChecked())
            v.SplitViewAlign = i;
    v.ListOpenInSplitView = FListSplit->isChecked();
    v.SingleClickOpen = FSingleClick->isChecked();
    v.PopupsBlocked = FPopups->isChecked();
    v.OpenInNewTab = FNewTab->isChecked();
    v.MultipleTabRows = FTabRows->isChecked();
    v.MaxTabCaptionLength = FTabLength->value();
    v.SetOfflineOnDisconnect = FOffline->isChecked();
    const int repos = FHighlightRepos->currentIndex();
    // An empty box has index -1, for example when no repository could be listed. The stored
    // repository id is then left alone.
    if (repos >= 0 && repos < FHighlightIds.size())
        v.HighlightsRepositoryId = FHighlightIds.at(repos);
    v.BackspaceNavigation = FBackspace->isChecked();
    v.ReminderSoundPath = FReminderSound->text();
    v.MinReindexIntervalMins = FMinReindex->value();
    v.DistanceUnit = FDistanceUnit->currentIndex();
    v.Unicode = FUnicode->isChecked();
    v.AutoRecovery = FAutoRecovery->isChecked();
    v.AutoRecoveryMins = FAutoRecoveryMins->value();
    v.AddCitation = FAddCitation->isChecked();
    // The same numbers as in ShowValues: 1 above, 2 below, 0 for neither.
    v.CitationPlace = FAbove->isChecked() ? 1 : FBelow->isChecked() ? 2 : 0;
    v.AutoCollectKeywords = FAutoCollect->isChecked();
    // A Home Item button that is checked but greyed does not count. If the user clears the home
    // item while that button is checked, the blank page is not checked either, so 1, the last
    // viewed file, is stored. This relies on UpdateEnabling having run after the change.
    v.ShowOnStartup = FStartHome->isChecked() && FStartHome->isEnabled() ? 0 : FStartBlank->isChecked() ? 2 : 1;
    v.VirusScanProgPath = FScanProgram->text();
    v.ScanImportedFiles = FScanFiles->isChecked();
    // The box may show a limited number instead of the stored one. A stored 2 shows as 5 but stays
    // 2 until the user changes the box, so opening the dialog and applying something else does not
    // alter it.
    if (v.ScanIntervalChanged)
        v.ScanIntervalMins = FScanInterval->value();
    v.MinimizeToTray = FToTray->isChecked();
    v.HideOnMinimize = FHideOnMinimize->isChecked();
    v.MinimizeOnClose = FMinimizeOnClose->isChecked();
    v.ThesaurusFilePath = FThesaurus->text();
    v.ShowTipOnStartup = FShowTip->isChecked();
    v.TipTimeoutSecs = FTipTimeout->value();
    v.AskDismissAll = FAskDismissAll->isChecked();
    v.PromptRefOrContent = FPromptRefOrContent->isChecked();
}

void TFormOptions::UpdateEnabling()
{
    FAbove->setEnabled(FAddCitation->isChecked());
    FBelow->setEnabled(FAddCitation->isChecked());
    FAutoRecoveryMins->setEnabled(FAutoRecovery->isChecked());
    FScanProgram->setEnabled(FScanFiles->isChecked());
    FScanBrowse->setEnabled(FScanFiles->isChecked());
    FTipTimeout->setEnabled(FShowTip->isChecked());
    FHideOnMinimize->setEnabled(FToTray->isChecked());
    FMinimizeOnClose->setEnabled(FToTray->isChecked());
    FOnLogin->setEnabled(FToTray->isChecked());
    // Needs both conditions: with the tray option off, start on login may still be checked though
    // it is greyed.
    FLoginMinimized->setEnabled(FToTray->isChecked() && FOnLogin->isChecked());
    // Depends on FValues and not on a control, so no signal announces the change. Code that sets
    // or clears the home item must call this method itself.
    FStartHome->setEnabled(!FValues.HomeItem.EntityId.isEmpty());
}

// Changes only what is shown; the caller sets FValues.HomeItem.
void TFormOptions::ShowHomeItem(const QString& caption)
{
    FHomeCaption->setText(DoubledAmpersands(caption));
    FHomeCaption->setToolTip(caption);
}

void TFormOptions::UseCurrentHomeItem()
{
    // Without a handler the null id is passed on, and TakeHomeRelship answers an id that leads to
    // no place with a beep.
    TakeHomeRelship(OnCurrentRelship ? OnCurrentRelship() : NullRQId);
}

void TFormOptions::BrowseHomeItem()
{
    // The pointer destroys the picker on each way out, the cancelled one included.
    std::unique_ptr<TFormKOBrowser> picker(TFormOxBase::Create<TFormKOBrowser>(MainCmdContext(), this));
    // One bit for each item type. These are the same four types that TakeHomeRelship accepts, so
    // the two lists must change together.
    picker->Core().ItemTypes = (1u << OxItemTypeFile) | (1u << OxItemTypeNote) | (1u << OxItemTypeTask)
        | (1u << OxItemTypeEmail);
    // Starting on the present home item is only a convenience. If it cannot be found, the picker
    // opens without a selection.
    try {
        if (!FValues.HomeItem.EntityId.isEmpty())
            if (const auto item = FindItem(FValues.HomeItem))
                if (const auto place = GetItemRelship(item, 1, false))
                    picker->Core().SelectedRelshipRQId = place->GetRQId();
    } catch (const std::exception&) {
    }
    // Cancelling, or confirming with nothing selected, keeps the present home item.
    if (picker->ShowModal() != mrOk || picker->Core().SelectedRelshipRQId == NullRQId)
        return;
    TakeHomeRelship(picker->Core().SelectedRelshipRQId);
}

// Receives a place in the tree but stores the item it leads to. The place serves only for its
// caption, which is shown now and looked up afresh the next time the values are shown.
void TFormOptions::TakeHomeRelship(const TOxRQId& relshipId)
{
    std::shared_ptr<IOxCvRelationship> place;
    try {
        if (!relshipId.EntityId.isEmpty())
            place = FindRelship(relshipId);
    } catch (const std::exception&) {
    }
    // An empty id, an unknown one and a failed lookup all end here, with the home item unchanged.
    if (!place) {
        PlayBeep(5);
        return;
    }
    bool valid = false;
    try {
        const auto item = FindItem(place->GetToItemRQId());
        // 0xFF stands for a missing item; it equals none of the accepted types, so the test below
        // refuses it.
        const quint8 type = item ? item->GetItemType() : 0xFF;
        valid = type == OxItemTypeFile || type == OxItemTypeNote || type == OxItemTypeTask || type == OxItemTypeEmail;
        if (valid)
            FValues.HomeItem = item->GetRQId();
    } catch (const std::exception&) {
        // Reading the id can still fail after the type was accepted, so the flag is taken back and
        // the user gets the message.
        valid = false;
    }
    if (!valid) {
        OxMessageDlg(GetLocalizedText(237,
                         QStringLiteral("The currently selected item \"%s\" is not a valid type for being the home item"))
                         .replace(QStringLiteral("%s"), place->GetCaption()),
            mtError, mbOK);
        return;
    }
    ShowHomeItem(place->GetCaption());
    // No control has signalled a change, so the steps of the general handler are done by hand. The
    // Home Item button becomes available here.
    UpdateEnabling();
    SetApplyEnabled(true);
}

// Returns an empty string when cancelled. The start may be a folder or a file, and filter is the
// position of the name filter to begin with.
QString TFormOptions::PickFile(const QString& title, const QString& start, const QStringList& filters, int filter)
{
    QFileDialog dialog(this, title, start);
    dialog.setObjectName(QStringLiteral("OptionsFileDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Keeps the user from creating, renaming or deleting files and folders while choosing one.
    dialog.setOption(QFileDialog::ReadOnly);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.value(filter));
    // An existing file is also selected, so confirming at once returns the same file.
    if (QFileInfo(start).isFile())
        dialog.selectFile(start);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return QDir::toNativeSeparators(dialog.selectedFiles().first());
}

namespace {

// The first folder of the list that exists, else the user's home.
QString FirstFolder(const QStringList& folders)
{
    for (const QString& folder : folders)
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    return QDir::homePath();
}

} // namespace

void TFormOptions::BrowseReminderSound()
{
    // The desktop's sound theme stands where the system's media folder was.
    QStringList folders;
    // Each data location gets its own sounds folder: /usr/share becomes /usr/share/sounds. The
    // order is kept, so FirstFolder prefers the locations that Qt lists first.
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders << QDir(data).filePath(QStringLiteral("sounds"));
    const QString chosen = PickFile(
        GetLocalizedText(234, QStringLiteral("Select sound file for reminder alerts")), FirstFolder(folders),
        { QStringLiteral("Wav files (*.wav)"), QStringLiteral("All files (*)") }, 0);
    if (chosen.isEmpty())
        return;
    // setText does not send textEdited, so the general handler does not run and Apply is enabled
    // here.
    FReminderSound->setText(chosen);
    SetApplyEnabled(true);
}

void TFormOptions::PlayReminderSound()
{
    const QString path = FReminderSound->text().trimmed();
    // Plays the path as it stands in the box, applied or not, so a sound can be tried first. An
    // empty path, one that is not an existing file, or an unset handler gives no sound.
    if (OnPlaySound && !path.isEmpty() && QFileInfo(path).isFile())
        OnPlaySound(path);
}

void TFormOptions::BrowseScanProgram()
{
    // Programs are found in the system's program folders.
    const QString chosen = PickFile(GetLocalizedText(246, QStringLiteral("Select virus scanning program")),
        FirstFolder({ QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin") }),
        { QStringLiteral("All Files (*)"), QStringLiteral("Executables (*)") }, 1);
    if (chosen.isEmpty())
        return;
    // Replaces the whole text of the box, including any arguments typed after the program.
    FScanProgram->setText(chosen);
    SetApplyEnabled(true);
}

void TFormOptions::BrowseThesaurus()
{
    const QString current = FThesaurus->text().trimmed();
    // The title reuses the label of the field without its colon. The file now in the box is the
    // starting point, or the home folder if the box is empty.
    const QString chosen = PickFile(GetLocalizedText(257, QStringLiteral("Thesaurus File:")).remove(QLatin1Char(':')),
        current.isEmpty() ? QDir::homePath() : current, { QStringLiteral("Thesaurus Files (*.dat *.adt)"), QStringLiteral("All files (*)") }, 0);
    if (chosen.isEmpty())
        return;
    FThesaurus->setText(chosen);
    SetApplyEnabled(true);
}

void TFormOptions::ClearHomeItem()
{
    // Only FValues changes here; the settings keep the old home item until Apply, so closing
    // without applying leaves it in place.
    FValues.HomeItem = NullRQId;
    ShowHomeItem(QString());
    UpdateEnabling();
    SetApplyEnabled(true);
}

void TFormOptions::EditExtensions()
{
    TFormStringListEdit editor(this);
    editor.Localize();
    editor.SetTitle(GetLocalizedText(233, QStringLiteral("Edit File Extensions")));
    // The editor works on a copy, so cancelling or confirming without a change leaves FValues as
    // it was.
    QStringList list = FValues.BrowserExtensions;
    editor.Items = &list;
    if (editor.ShowModal() != mrOk || !editor.IsModified())
        return;
    // One leading dot is removed, so ".html" is stored as "html", the form the label on the page
    // asks for.
    for (QString& entry : list)
        if (entry.startsWith(QLatin1Char('.')))
            entry.remove(0, 1);
    list.sort(Qt::CaseInsensitive);
    FValues.BrowserExtensions = list;
    // Marks the list as edited for OxWriteOptions; Apply clears the flag once the options are
    // written.
    FValues.ExtensionsChanged = true;
    FExtensions->clear();
    FExtensions->addItems(list);
    SetApplyEnabled(true);
}

void TFormOptions::FillHighlightRepositories()
{
    // Every repository the default one lists, "Core" for the default one.
    const bool filling = FFilling;
    // ShowValues calls this with the flag already set. The old value is put back at the end
    // instead of false, as the rest of that filling must stay silent too.
    FFilling = true;
    FHighlightRepos->clear();
    FHighlightIds.clear();
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    const QString defaultId = controller ? controller->GetDefaultRepositoryId() : QString();
    // The box and FHighlightIds always grow together, one entry each, because TakeValues turns the
    // position in the box into an id.
    if (!defaultId.isEmpty()) {
        FHighlightRepos->addItem(GetLocalizedText(1105, QStringLiteral("Core")));
        FHighlightIds << defaultId;
    }
    try {
        TOxInfoSvcs* infoSvcs = controller ? controller->FindInfoSvcs(defaultId) : nullptr;
        TDM1* dm = DM1();
        const qint32 session = dm ? dm->GetDefaultReposContext() : 0;
        // Without the services, their repository or a session, the list stays at the default
        // repository alone.
        if (infoSvcs && infoSvcs->GetRepository() && session != 0) {
            for (quint8 type : { OxItemTypeLocalRepository, OxItemTypeServerRepository }) {
                QStringList ids;
                infoSvcs->GetRepository()->GetItemIdsByType(session, type, ids);
                for (const QString& id : ids) {
                    const auto item = infoSvcs->GetItem(session, id);
                    QString caption;
                    // A repository without a caption is left out of both lists, which keeps their
                    // positions equal.
                    if (item && GetItemCaption(item, caption) && !caption.isEmpty()) {
                        FHighlightRepos->addItem(caption);
                        FHighlightIds << id;
                    }
                }
            }
        }
    } catch (const std::exception&) {
    }
    // An id that is not in the list gives -1, and the first entry is selected instead. With an
    // empty list the box stays without a selection.
    const int at = int(FHighlightIds.indexOf(FValues.HighlightsRepositoryId));
    FHighlightRepos->setCurrentIndex(at >= 0 ? at : 0);
    FFilling = filling;
}

void TFormOptions::CheckSpin(QSpinBox* spin)
{
    const QString typed = spin->property("typed").toString();
    // Cleared before the message appears: the message box takes the focus, which can send
    // editingFinished again. The second call then finds nothing typed and ends.
    spin->setProperty("typed", QVariant());
    bool number = false;
    // Read as 64 bits, so a number too large for an int is still recognised as a number. After a
    // change by the arrows nothing was typed, the text is empty and the check ends here.
    qint64 value = typed.trimmed().toLongLong(&number);
    if (!number)
        return;
    QString message;
    // The limits are those of the box: a 2 typed for the scan interval lies below 5, so the user
    // is told and the box is set to the returned value.
    if (OxClampSpinValue(value, spin->minimum(), spin->maximum(), &message)) {
        OxMessageDlg(message, mtError, mbOK);
        spin->setValue(int(value));
    }
}

void TFormOptions::Apply()
{
    try {
        TakeValues();
        // Gets the new and the old values, so FBefore must not be replaced before this call.
        OxWriteOptions(FValues, FBefore, { &FMainSettings.List(), &FMainCmdH, &FDocCmdH });
        FValues.ExtensionsChanged = false;
        // Written when the tray option is on, or when the application was found to start on login.
        // The second case matters when the tray option is switched off: the call then passes false
        // and takes the start on login back. With neither, the login settings are not touched.
        if (FToTray->isChecked() || FStartOnLogin)
            WriteStartOnLogin(FOnLogin->isChecked() && FToTray->isChecked(), FLoginMinimized->isChecked());
        // The handler also receives both states, so it runs before the baseline moves.
        if (OnApplied)
            OnApplied(FValues, FBefore);
        FMainSettings.SaveSettings();
        FValues.ScanIntervalChanged = false;
        // Reached only if nothing above has thrown. After a failure FBefore keeps the old state,
        // and the next Apply compares with that again.
        FBefore = FValues;
    } catch (const std::exception& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
}

#include "moc_OxFormOptions.cpp"
