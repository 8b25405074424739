#pragma once

#include "OxFormBase.h"
#include "OxUProgressState.h"
#include "OxUWebContentImport.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TOxFormPersistence;
class TOxXMLStore;

// What the document handler hands the import dialog for the selected web
// page item: its address and authentication, the tree to create items in
// (the item below which the links go), and where the choices are kept.
struct TOxImportWebContentSource {
    QString Url;
    bool RequiresAuthentication = false;
    QString UserName;
    QString Password;
    QString ParentItemRQId;
    IOxWebImportTarget* Target = nullptr;
    // The application settings store and the key path of the layouts locator.
    TOxXMLStore* Settings = nullptr;
    QString LayoutsKeyPath;
};

// Turns the hyperlinks of a web page into web page items, following links up
// to three levels, inside the progress dialog.
class TFormImportWebContent : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormImportWebContent(QWidget* parent = nullptr);
    ~TFormImportWebContent() override;

    void SetSource(const TOxImportWebContentSource& source);
    TOxImportWebContentOptions Options() const;
    TOxWebCacheManager& WebCrawler() { return FCrawler; }
    // The progress dialog's clock, for tests.
    TOxMsecClock ProgressClock;

    // The "&OK" step: runs the import; false when it failed or was cancelled.
    bool RunImport();

protected:
    void InitializeForm() override;

private:
    void AuthToggled(bool on);
    void UpdateOk();
    void OkClicked();
    void ShowOptions(const TOxImportWebContentOptions& options);

    TOxImportWebContentSource FSource;
    TOxWebCacheManager FCrawler;
    TOxFormPersistence* FPersistence = nullptr;
    QLineEdit* FUrl;
    QGroupBox* FAuthGroup;
    QCheckBox* FAuth;
    QLineEdit* FUserName;
    QLineEdit* FPassword;
    QSpinBox* FLevels;
    QCheckBox* FDontFollowExternal;
    QCheckBox* FSkipDuplicates;
    QCheckBox* FWebContentOnly;
    QCheckBox* FSortLinks;
    QCheckBox* FRunScripts;
    QCheckBox* FIgnoreEmptyTitles;
    QRadioButton* FIgnoreDups;
    QRadioButton* FReplaceDups;
    QRadioButton* FDuplicateDups;
    QPushButton* FOk;
};

// The entry the document handler calls for the selected web page item.
int OxShowImportWebContent(QWidget* parent, const TOxImportWebContentSource& source);
