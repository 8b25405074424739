/*
 * Builds the panel that steers the highlights lists and turns its controls into calls on the
 * handler and its panes. Build creates and wires the controls; Initialize then fills in the styles
 * and the repository and brings an existing pane up to date. Changing a filter merely enables its
 * Apply button; pressing that gathers combo rows and texts into a choice, from which a filter is
 * made and set on the list. Clicks that reach the handler run inside Guarded, which drops them
 * once the handler is gone. The repository combo and RepositoryIds are parallel lists and must be
 * changed together.
 */
#include "OxNavHighlights.h"

#include "IEHighlighter.h"
#include "OxLocalize.h"
#include "OxPaneHighlights.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvServices.h"
#include "OxUDocHighlights.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The repository list is built as it drops down.
class TOxDropDownCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    // May be left empty; the popup then opens with the items already there.
    std::function<void()> OnDropDown;

    // The callback runs before the base class opens the popup, so the popup is laid out with the
    // new items.
    void showPopup() override
    {
        if (OnDropDown)
            OnDropDown();
        QComboBox::showPopup();
    }
};

QLabel* Divider(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// The row numbers are used as values: they go straight into the filter choices and are compared
// with constants such as htfIsAny and hdcAnytime. The order of the items must therefore match
// those constants.
QComboBox* Choices(const QString& name, const QStringList& items, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->addItems(items);
    return combo;
}

// Starts disabled; WireTextFilter enables the box once its combo stands on a type that needs a
// text.
QLineEdit* TextBox(const QString& name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setEnabled(false);
    return edit;
}

} // namespace

TNavHighlights::TNavHighlights(TOxHighlightsCmdH* handler, QWidget* parent)
    : TFormOxBase(parent)
    , FHandler(handler)
{
    setObjectName(QStringLiteral("NavHighlights"));
    Build();
}

// Creates the controls with their starting states first and connects them last, so that setting
// those states does not call handlers that need the handler or a pane.
void TNavHighlights::Build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(QStringLiteral("Highlights"), this);
    title->setObjectName(QStringLiteral("pnlTitle"));
    outer->addWidget(title);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("sbMain"));
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll, 1);
    auto* box = new QWidget(scroll);
    scroll->setWidget(box);
    auto* layout = new QVBoxLayout(box);

    layout->addWidget(Divider(QStringLiteral("List By"), box));
    FDocumentView = new QRadioButton(QStringLiteral("Highlighted Documents"), box);
    FDocumentView->setObjectName(QStringLiteral("rdHDocumentView"));
    FDocumentView->setChecked(true);
    FHighlightView = new QRadioButton(QStringLiteral("Individual Highlights"), box);
    FHighlightView->setObjectName(QStringLiteral("rdHHighlightView"));
    FShowAnnotations = new QCheckBox(QStringLiteral("Show Annotations"), box);
    FShowAnnotations->setObjectName(QStringLiteral("chkHShowAnnotations"));
    FShowAnnotations->setChecked(true);
    FShowGroupBox = new QCheckBox(QStringLiteral("Show Group Box"), box);
    FShowGroupBox->setObjectName(QStringLiteral("chkShowGroupBox"));
    FShowGroupBox->setChecked(true);
    FShowGroupBox->setVisible(false);
    auto* refresh = new QPushButton(QStringLiteral("&Refresh List"), box);
    refresh->setObjectName(QStringLiteral("btnRefreshList"));
    for (QWidget* widget : std::initializer_list<QWidget*> { FDocumentView, FHighlightView, FShowAnnotations, refresh })
        layout->addWidget(widget);

    const QStringList dates = OxHltDateChoiceTexts();
    const QStringList types = OxHltTextFilterTypeTexts();
    FDocFilters = new QWidget(box);
    FDocFilters->setObjectName(QStringLiteral("panHDocumentViewFilters"));
    auto* docs = new QFormLayout(FDocFilters);
    // Captions go above their fields, which leaves the fields the full width of a narrow pane.
    docs->setRowWrapPolicy(QFormLayout::WrapAllRows);
    docs->addRow(Divider(QStringLiteral("Document Filters"), FDocFilters));
    FLastAccess = Choices(QStringLiteral("cbLastAccess"), dates, FDocFilters);
    docs->addRow(QStringLiteral("Documents that were last accessed:"), FLastAccess);
    FLastModified = Choices(QStringLiteral("cbLastModified"), dates, FDocFilters);
    docs->addRow(QStringLiteral("Documents that were last modified:"), FLastModified);
    FUrlType = Choices(QStringLiteral("cbURLFilterType"), types, FDocFilters);
    FUrlText = TextBox(QStringLiteral("edURLFilter"), FDocFilters);
    docs->addRow(QStringLiteral("Where the URL of the document:"), FUrlType);
    docs->addRow(FUrlText);
    FTitleType = Choices(QStringLiteral("cbTitleFilterType"), types, FDocFilters);
    FTitleText = TextBox(QStringLiteral("edTitleFilter"), FDocFilters);
    docs->addRow(QStringLiteral("Where the title of the document:"), FTitleType);
    docs->addRow(FTitleText);
    FDocApply = new QPushButton(QStringLiteral("&Apply Filters"), FDocFilters);
    FDocApply->setObjectName(QStringLiteral("btnDocApply"));
    FDocApply->setEnabled(false);
    docs->addRow(FDocApply);
    layout->addWidget(FDocFilters);

    FHltFilters = new QWidget(box);
    FHltFilters->setObjectName(QStringLiteral("panHHighlightViewFilters"));
    auto* hlts = new QFormLayout(FHltFilters);
    hlts->setRowWrapPolicy(QFormLayout::WrapAllRows);
    hlts->addRow(Divider(QStringLiteral("Highlight Filters"), FHltFilters));
    FCreationDate = Choices(QStringLiteral("cbCreationDate"), dates, FHltFilters);
    hlts->addRow(QStringLiteral("Highlights that were created:"), FCreationDate);
    FStyleFilter = new QCheckBox(QStringLiteral("With Style:"), FHltFilters);
    FStyleFilter->setObjectName(QStringLiteral("chkStyleFilter"));
    FStyle = new QComboBox(FHltFilters);
    FStyle->setObjectName(QStringLiteral("cbStyleFilter"));
    FStyle->setEnabled(false);
    hlts->addRow(FStyleFilter, FStyle);
    FHltUrlType = Choices(QStringLiteral("cbHltUrlFilterType"), types, FHltFilters);
    FHltUrlText = TextBox(QStringLiteral("edHltUrlFilter"), FHltFilters);
    hlts->addRow(QStringLiteral("URL of the document:"), FHltUrlType);
    hlts->addRow(FHltUrlText);
    FHltTextType = Choices(QStringLiteral("cbHltTextFilterType"), types, FHltFilters);
    FHltText = TextBox(QStringLiteral("edHltTextFilter"), FHltFilters);
    hlts->addRow(QStringLiteral("Highlighted text:"), FHltTextType);
    hlts->addRow(FHltText);
    FAnnotationType = Choices(QStringLiteral("cbAnnotationFilterType"), types, FHltFilters);
    FAnnotationText = TextBox(QStringLiteral("edAnnotationTextFilter"), FHltFilters);
    hlts->addRow(QStringLiteral("Annotation:"), FAnnotationType);
    hlts->addRow(FAnnotationText);
    FHltApply = new QPushButton(QStringLiteral("&Apply Filters"), FHltFilters);
    FHltApply->setObjectName(QStringLiteral("btnHApply"));
    FHltApply->setEnabled(false);
    hlts->addRow(FHltApply);
    // Matches the document view being checked at the start; ApplyView shows one of the two filter
    // panels and hides the other.
    FHltFilters->setVisible(false);
    layout->addWidget(FHltFilters);

    layout->addWidget(Divider(QStringLiteral("Preview Pane"), box));
    FOriginal = new QRadioButton(QStringLiteral("Original Document"), box);
    FOriginal->setObjectName(QStringLiteral("rdPPOriginal"));
    FOriginal->setChecked(true);
    FLive = new QRadioButton(QStringLiteral("Online Document"), box);
    FLive->setObjectName(QStringLiteral("rdPPLive"));
    FNoPreview = new QRadioButton(QStringLiteral("No Preview"), box);
    FNoPreview->setObjectName(QStringLiteral("rdPPNoPreview"));
    // The doubled ampersand shows as a single one; one alone would mark a keyboard shortcut.
    FDownloadImages = new QCheckBox(QStringLiteral("Download && Display Images"), box);
    FDownloadImages->setObjectName(QStringLiteral("chkDownloadImages"));
    FDownloadImages->setChecked(true);
    for (QWidget* widget : std::initializer_list<QWidget*> { FOriginal, FLive, FNoPreview, FDownloadImages })
        layout->addWidget(widget);
    // The view and the preview radios are groups of their own.
    auto* viewGroup = new QButtonGroup(this);
    viewGroup->addButton(FDocumentView);
    viewGroup->addButton(FHighlightView);
    auto* previewGroup = new QButtonGroup(this);
    for (QRadioButton* radio : { FOriginal, FLive, FNoPreview })
        previewGroup->addButton(radio);
    // Checked again now that each group excludes only its own buttons.
    FDocumentView->setChecked(true);
    FOriginal->setChecked(true);
    layout->addWidget(new QLabel(QStringLiteral("Repository:"), box));
    auto* repository = new TOxDropDownCombo(box);
    repository->setObjectName(QStringLiteral("cboRepository"));
    repository->OnDropDown = [this] { Guarded([this] { FillRepositories(); }); };
    FRepository = repository;
    layout->addWidget(FRepository);
    layout->addStretch(1);

    // clicked comes from the user and just from the button pressed. toggled would also fire for
    // the button that loses its mark and for setChecked in code, applying the view twice.
    for (QRadioButton* radio : { FDocumentView, FHighlightView })
        connect(radio, &QRadioButton::clicked, this, [this] { Guarded([this] { ApplyView(); }); });
    for (QRadioButton* radio : { FOriginal, FLive, FNoPreview })
        connect(radio, &QRadioButton::clicked, this, [this] { Guarded([this] { ApplyPreviewChoice(); }); });
    // The pane is shown first, then asked for again, because there may be none before or even
    // after that call. ApplyView follows the reload and sets the list chosen by the radio buttons.
    connect(refresh, &QPushButton::clicked, this, [this] {
        Guarded([this] {
            if (FHandler)
                FHandler->ShowHighlightsPane();
            if (FHandler && FHandler->Pane())
                FHandler->Pane()->RefreshList();
            ApplyView();
        });
    });
    connect(FShowAnnotations, &QCheckBox::toggled, this, [this](bool on) {
        Guarded([this, on] {
            // No test of FHandler is needed here, since Guarded has just made it.
            FHandler->ShowHighlightsPane();
            if (auto* pane = qobject_cast<TPaneHighlights*>(FHandler->PaneForm()))
                pane->ShowAnnotations(on);
        });
    });
    connect(FDownloadImages, &QCheckBox::toggled, this, [this](bool on) {
        Guarded([this, on] {
            FHandler->ShowHighlightsPane();
            if (IOxHltPreview* preview = FHandler->PreviewPane()) {
                preview->SetDownloadImages(on);
                // The page on show is loaded again so that the changed image setting applies to
                // it; with no page there is nothing to load.
                if (!preview->CurrentUrl().isEmpty())
                    preview->NavigateOwn(preview->CurrentUrl());
            }
        });
    });
    // Each filter row enables the button of its own panel: the first two belong to the document
    // filters, the other three to the highlight filters.
    WireTextFilter(FUrlType, FUrlText, FDocApply);
    WireTextFilter(FTitleType, FTitleText, FDocApply);
    WireTextFilter(FHltUrlType, FHltUrlText, FHltApply);
    WireTextFilter(FHltTextType, FHltText, FHltApply);
    WireTextFilter(FAnnotationType, FAnnotationText, FHltApply);
    for (QComboBox* combo : { FLastAccess, FLastModified })
        connect(combo, &QComboBox::currentIndexChanged, FDocApply, [this] { FDocApply->setEnabled(true); });
    connect(FCreationDate, &QComboBox::currentIndexChanged, FHltApply, [this] { FHltApply->setEnabled(true); });
    connect(FStyle, &QComboBox::currentIndexChanged, FHltApply, [this] { FHltApply->setEnabled(true); });
    // The style combo counts only while the box is checked. Unchecking is a change of the filter
    // too, so the button is enabled in both cases.
    connect(FStyleFilter, &QCheckBox::toggled, this, [this](bool on) {
        FStyle->setEnabled(on);
        if (on) {
            FStyle->setFocus();
        }
        FHltApply->setEnabled(true);
    });
    connect(FDocApply, &QPushButton::clicked, this, [this] {
        Guarded([this] {
            ApplyDocumentFilters();
            // Reached only if the filter was applied. If that throws, Guarded shows the error and
            // the button stays enabled for another try.
            FDocApply->setEnabled(false);
        });
    });
    connect(FHltApply, &QPushButton::clicked, this, [this] {
        Guarded([this] {
            ApplyHighlightFilters();
            FHltApply->setEnabled(false);
        });
    });
    // activated reports a choice by the user, even of the row already current, and not changes
    // made in code.
    connect(FRepository, &QComboBox::activated, this, [this] {
        if (!FillingRepositories)
            Guarded([this] { RepositoryChosen(); });
    });
}

// Ties one filter row together: a change of type or text enables the Apply button, and the text
// box is open for any type except htfIsAny. On such a type the box takes the focus with its text
// selected, so that typing replaces the old text. Text left in a disabled box is kept.
void TNavHighlights::WireTextFilter(QComboBox* type, QLineEdit* text, QPushButton* apply)
{
    connect(type, &QComboBox::currentIndexChanged, this, [type, text, apply] {
        apply->setEnabled(true);
        const bool enabled = type->currentIndex() != htfIsAny;
        text->setEnabled(enabled);
        if (enabled) {
            text->setFocus();
            text->selectAll();
        }
    });
    connect(text, &QLineEdit::textChanged, apply, [apply] { apply->setEnabled(true); });
}

// Runs an action started by a control. It skips the action when the handler no longer exists,
// which is why the actions use FHandler untested, and it shows a std::exception as a message
// instead of letting it escape into Qt's event handling.
void TNavHighlights::Guarded(const std::function<void()>& action)
{
    try {
        if (FHandler)
            action();
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

// The default repository has a fixed, localized caption. Any other is looked up as an item stored
// in the default repository under its own id. An empty result means that no caption was found or
// the lookup threw; Initialize then shows "<unknown>", while FillRepositories leaves the
// repository out.
QString TNavHighlights::RepositoryCaption(const QString& repositoryId) const
{
    auto* controller = dynamic_cast<TOxCvRepositoriesController*>(GetRepositoriesCtlr());
    const QString defaultId = controller ? controller->GetDefaultRepositoryId() : QString();
    if (repositoryId == defaultId)
        return GetLocalizedText(1105, QStringLiteral("Core"));
    QString caption;
    try {
        const auto item = FindItem(MakeRQId(defaultId, repositoryId));
        if (item && GetItemCaption(item, caption) && !caption.isEmpty())
            return caption;
    } catch (const std::exception&) {
    }
    return QString();
}

// Can be called again: the style and repository lists are cleared before they are filled. The last
// part needs a pane; without one, just the panel's own controls are set.
void TNavHighlights::Initialize()
{
    FStyle->clear();
    const TOxHighlightStyles& styles = DocHighlights().MasterHighlighter().HighlightStyles;
    for (int i = 0; i < styles.Count(); ++i)
        FStyle->addItem(styles.GetItem(i).Caption);
    // Without styles the row is -1, which HighlightChoice passes on as it is.
    FStyle->setCurrentIndex(FStyle->count() > 0 ? 0 : -1);

    auto* controller = dynamic_cast<TOxCvRepositoriesController*>(GetRepositoriesCtlr());
    QString id = DocHighlights().HighlightStorage().RepositoryId();
    // The repository of the highlight storage is used if it is set and its services can be had;
    // otherwise the default one is. With no controller either, the id stays empty.
    if (id.isEmpty() || !OxHltOpenInfoSvcs(id))
        id = controller ? controller->GetDefaultRepositoryId() : QString();
    QString caption = RepositoryCaption(id);
    if (caption.isEmpty())
        caption = QStringLiteral("<unknown>");
    // Marks the rebuild so that the handler of the combo does not take it for a choice by the
    // user.
    FillingRepositories = true;
    FRepository->clear();
    RepositoryIds.clear();
    // Just the current repository is entered here; the full list is made by FillRepositories when
    // the combo drops down. Without an id both lists stay empty and GetRepositoryId returns an
    // empty string.
    if (!id.isEmpty()) {
        FRepository->addItem(caption);
        RepositoryIds << id;
        FRepository->setCurrentIndex(0);
    }
    FillingRepositories = false;

    FLastAccess->setCurrentIndex(hdcAnytime);
    FLastModified->setCurrentIndex(hdcAnytime);
    // Filling the styles and resetting the dates above can fire the change handlers that enable
    // these buttons, so they are disabled after those steps.
    FDocApply->setEnabled(false);
    FHltApply->setEnabled(false);
    if (FHandler && FHandler->Pane()) {
        // The pane may have counted before a repository was chosen.
        FHandler->Pane()->RefreshList();
        ApplyView();
        ApplyPreviewChoice();
    }
}

// The default repository takes row 0 and the other open ones follow, without those that have no
// caption. With no controller the list is left as it stands.
void TNavHighlights::FillRepositories()
{
    auto* controller = dynamic_cast<TOxCvRepositoriesController*>(GetRepositoriesCtlr());
    if (!controller)
        return;
    // Must be read before the lists are cleared, as it comes from the combo's current row.
    const QString chosen = GetRepositoryId();
    const QString defaultId = controller->GetDefaultRepositoryId();
    FillingRepositories = true;
    FRepository->clear();
    RepositoryIds.clear();
    FRepository->addItem(GetLocalizedText(1105, QStringLiteral("Core")));
    RepositoryIds << defaultId;
    for (TOxInfoSvcs* infoSvcs : OpenReposInfoSvcsList()) {
        const QString id = infoSvcs->GetRepositoryId();
        // Already entered as row 0; without this test it would appear twice.
        if (id == defaultId)
            continue;
        const QString caption = RepositoryCaption(id);
        if (caption.isEmpty())
            continue;
        FRepository->addItem(caption);
        RepositoryIds << id;
    }
    // Restores the earlier choice. With three ids and the chosen one last, indexOf gives 2; if it
    // is no longer listed, indexOf gives -1 and max turns that into 0, the default repository.
    FRepository->setCurrentIndex(std::max(0, int(RepositoryIds.indexOf(chosen))));
    FillingRepositories = false;
}

// The list is reloaded before view and preview are applied to it. Called through Guarded, so just
// the pane needs a test here.
void TNavHighlights::RepositoryChosen()
{
    if (!FHandler->Pane())
        return;
    FHandler->Pane()->RefreshList();
    ApplyView();
    ApplyPreviewChoice();
}

QString TNavHighlights::GetRepositoryId() const
{
    const int index = FRepository->currentIndex();
    // The row is -1 while the combo is empty. The upper bound matters during a rebuild: the first
    // addItem makes row 0 current while RepositoryIds is still empty.
    return index >= 0 && index < RepositoryIds.size() ? RepositoryIds.at(index) : QString();
}

TOxInfoSvcs* TNavHighlights::GetRepositoryInfoSvcs() const
{
    return OxHltOpenInfoSvcs(GetRepositoryId());
}

TOxHltPreviewChoice TNavHighlights::PreviewChoice() const
{
    // The original document is the fallback when neither of the other two buttons is checked.
    return FNoPreview->isChecked() ? hpcNone : FLive->isChecked() ? hpcOnline : hpcOriginal;
}

// Makes the pane show the list that the radio buttons name and swaps the filter panels to match.
// If the pane form is not a TPaneHighlights, it returns early and the panels stay as they are.
void TNavHighlights::ApplyView()
{
    FHandler->ShowHighlightsPane();
    auto* pane = qobject_cast<TPaneHighlights*>(FHandler->PaneForm());
    if (!pane)
        return;
    const bool documents = FDocumentView->isChecked();
    pane->SetView(documents ? hlDocuments : hlHighlights);
    FDocFilters->setVisible(documents);
    FHltFilters->setVisible(!documents);
    FShowGroupBox->setEnabled(!documents);
    // This shows the preview when one is wanted but does not hide it otherwise; hiding is done in
    // ApplyPreviewChoice.
    if (PreviewChoice() != hpcNone)
        FHandler->ShowPreviewPane();
}

void TNavHighlights::ApplyPreviewChoice()
{
    FHandler->ShowHighlightsPane();
    if (PreviewChoice() == hpcNone)
        FHandler->HidePreviewPane();
    else
        FHandler->ShowPreviewPane();
}

// Takes the controls as they stand. A text is handed over even when its type is htfIsAny and its
// box is disabled, so the type decides whether it counts.
TOxHltDocFilterChoice TNavHighlights::DocumentChoice() const
{
    TOxHltDocFilterChoice choice;
    choice.LastAccess = FLastAccess->currentIndex();
    choice.LastModified = FLastModified->currentIndex();
    choice.UrlType = FUrlType->currentIndex();
    choice.UrlText = FUrlText->text();
    choice.TitleType = FTitleType->currentIndex();
    choice.TitleText = FTitleText->text();
    return choice;
}

TOxHltHighlightFilterChoice TNavHighlights::HighlightChoice() const
{
    TOxHltHighlightFilterChoice choice;
    choice.CreationDate = FCreationDate->currentIndex();
    // The style row is passed along even when this is false, so Style has a meaning only together
    // with WithStyle.
    choice.WithStyle = FStyleFilter->isChecked();
    choice.Style = FStyle->currentIndex();
    choice.UrlType = FHltUrlType->currentIndex();
    choice.UrlText = FHltUrlText->text();
    choice.TextType = FHltTextType->currentIndex();
    choice.Text = FHltText->text();
    choice.AnnotationType = FAnnotationType->currentIndex();
    choice.AnnotationText = FAnnotationText->text();
    return choice;
}

void TNavHighlights::ApplyDocumentFilters()
{
    FHandler->ShowHighlightsPane();
    // Now is called at each application, so date choices are reckoned from that moment and not
    // from when the panel was set up.
    if (TOxHltPaneCore* pane = FHandler->Pane())
        pane->Docs().SetFilter(OxHltDocFilter(DocumentChoice(), Now()));
}

void TNavHighlights::ApplyHighlightFilters()
{
    FHandler->ShowHighlightsPane();
    if (TOxHltPaneCore* pane = FHandler->Pane())
        pane->Highlights().SetFilter(OxHltHighlightFilter(HighlightChoice(), Now()));
}

// Applies the view first, then the filters of the list on show; the other list keeps the filter it
// had. Errors are shown by Guarded and do not reach the caller.
void TNavHighlights::ApplyViewAndFilters()
{
    Guarded([this] {
        ApplyView();
        if (FDocumentView->isChecked())
            ApplyDocumentFilters();
        else
            ApplyHighlightFilters();
    });
}
#include "moc_OxNavHighlights.cpp"
