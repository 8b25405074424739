#pragma once

#include "OxCvInclude.h"
#include "OxFormWizardBase.h"
#include "OxWizardCheckTree.h"

#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;
class TOxFormPersistence;
struct TOxExportSelNode;

// The export wizard: the kind of export, the destination file and its
// packing, the options and the items (a tree of check boxes over the default
// repository); Finish writes the bundlet in the progress dialog and tells how
// it went.
class TFormWizExport : public TFormOxWizardBase {
    Q_OBJECT

public:
    explicit TFormWizExport(QWidget* parent = nullptr);
    ~TFormWizExport() override;

    enum TPage { pgExportType, pgWebFolder, pgFtpInfo, pgDestFile, pgOptions, pgItems, pgFinish };

    bool IsWebExport() const;
    bool IsFtpDestination() const;
    // The page Next and Back lead to from the page.
    int NextPageOf(int page) const;
    int BackPageOf(int page) const;

    QString DestinationPath() const;
    void SetDestinationPath(const QString& path);
    qint32 ExportFlags() const;
    // The chosen nodes as the writer takes them.
    std::vector<TOxExportSelNode> Selection() const;
    // Writes the bundlet or the site; answers the result code (0: done).
    qint32 RunExport(bool& cancelled);
    qint32 RunWebExport(bool& cancelled);
    QTreeWidget* SelectionTree() const { return FTree; }
    // Relationships (of the default repository) ticked when the item page
    // is first filled: what the navigation tree had selected.
    QList<TOxRQId> Preselected;

protected:
    void InitializeForm() override;

private:
    void Initialize();
    void PageChanging(int oldPage, int newPage, bool& allow);
    void FillTop();
    void FillChildren(QTreeWidgetItem* node);
    void TickPreselected();
    void AddChildren(QTreeWidgetItem* parentNode, const TOxRQId& itemId);
    void BrowseDestination();
    void Validate(bool& allow);
    void Finish();
    void TypeChanged();
    void UpdateNextButton();
    void BrowseWebFolder();

    QRadioButton* FWebType;
    QRadioButton* FBundletType;
    QWidget* FDestTypeGroup;
    QRadioButton* FFolderDest;
    QRadioButton* FFtpDest;
    QLineEdit* FWebFolder;
    QLineEdit* FHost;
    QLineEdit* FPort;
    QLineEdit* FUser;
    QLineEdit* FPassword;
    QLineEdit* FFtpFolder;
    bool FRebuildTree = true;
    bool FJumping = false;
    QLineEdit* FDestination;
    QCheckBox* FCompressFile;
    QComboBox* FCompressionLevel;
    QCheckBox* FEmail;
    QList<QCheckBox*> FOptions;
    QTreeWidget* FTree;
    TOxFormPersistence* FPersistence = nullptr;
};

// Opens the export wizard modally.
void OxShowExportWizard();
