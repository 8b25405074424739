#pragma once

#include "OxFormBase.h"
#include "OxUHighlightsCmdH.h"
#include "OxUHighlightsFilters.h"

#include <QDateTime>
#include <QPointer>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

// The control panel of the highlights area in the navigation pane: which
// repository, which list, its filters and what the preview shows. The filter
// criteria go to the agent (OxHltDocFilter, OxHltHighlightFilter).
class TNavHighlights : public TFormOxBase, public IOxHltNavigator {
    Q_OBJECT

public:
    explicit TNavHighlights(TOxHighlightsCmdH* handler, QWidget* parent = nullptr);

    QString GetRepositoryId() const override;
    TOxHltPreviewChoice PreviewChoice() const override;
    void ApplyViewAndFilters() override;
    void InitializeView() override { }

    void Initialize();
    TOxInfoSvcs* GetRepositoryInfoSvcs() const;
    void ApplyView();
    void ApplyPreviewChoice();
    void ApplyDocumentFilters();
    void ApplyHighlightFilters();
    // Rebuilds the repository list as it drops down.
    void FillRepositories();
    TOxHltDocFilterChoice DocumentChoice() const;
    TOxHltHighlightFilterChoice HighlightChoice() const;

    // The clock of the date filters.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTimeUtc(); };
    QStringList RepositoryIds;
    bool FillingRepositories = false;

private:
    void Build();
    void WireTextFilter(QComboBox* type, QLineEdit* text, QPushButton* apply);
    void RepositoryChosen();
    void Guarded(const std::function<void()>& action);
    QString RepositoryCaption(const QString& repositoryId) const;

    QPointer<TOxHighlightsCmdH> FHandler;
    QRadioButton* FDocumentView;
    QRadioButton* FHighlightView;
    QCheckBox* FShowAnnotations;
    QCheckBox* FShowGroupBox;
    QWidget* FDocFilters;
    QWidget* FHltFilters;
    QComboBox* FLastAccess;
    QComboBox* FLastModified;
    QComboBox* FUrlType;
    QLineEdit* FUrlText;
    QComboBox* FTitleType;
    QLineEdit* FTitleText;
    QPushButton* FDocApply;
    QComboBox* FCreationDate;
    QCheckBox* FStyleFilter;
    QComboBox* FStyle;
    QComboBox* FHltUrlType;
    QLineEdit* FHltUrlText;
    QComboBox* FHltTextType;
    QLineEdit* FHltText;
    QComboBox* FAnnotationType;
    QLineEdit* FAnnotationText;
    QPushButton* FHltApply;
    QRadioButton* FOriginal;
    QRadioButton* FLive;
    QRadioButton* FNoPreview;
    QCheckBox* FDownloadImages;
    QComboBox* FRepository;
};
