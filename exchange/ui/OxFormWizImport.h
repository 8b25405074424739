#pragma once

#include "OxCvInclude.h"
#include "OxFormWizardBase.h"
#include "OxWizardCheckTree.h"

#include <QString>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TOxBundletLoader;
class TOxFormPersistence;
class TOxImpFileInfoList;

// The bundlet import wizard: the file, the items chosen in it, the parent
// item that receives them, the folder for the files it carries and the
// options; Finish runs the import in the progress dialog. One at a time:
// making a second raises EOxImportWizAlreadyExists.
class TFormWizImport : public TFormOxWizardBase {
    Q_OBJECT

public:
    explicit TFormWizImport(QWidget* parent = nullptr);
    ~TFormWizImport() override;

    enum TPage { pgFirst, pgSourceFile, pgItemSelection, pgParentItem, pgLocalDir, pgOptions, pgDiscussion, pgLast };

    // The file handed over (a second start, the sample items); taken when it exists.
    QString HandedOverPath;
    // Runs without being seen: everything chosen, imported below Target with
    // the default options, then closed.
    bool Quiet = false;
    // The item that receives the import, and its caption as shown.
    TOxRQId Target;

    QString SourcePath() const;
    void SetSourcePath(const QString& path);
    // Loads the file; shows why not and answers false when it cannot.
    bool LoadSource(const QString& path);
    qint32 ImportFlags() const;
    // Runs the import (the progress dialog, the file acceptance); answers
    // whether every phase ran to its end.
    bool RunImport();
    bool Aborted() const { return FAborted; }
    qint32 LastErrorCode() const { return FLastErrorCode; }
    QTreeWidget* SelectionTree() const { return FTree; }

protected:
    bool PageInUse(int page) const override;
    void InitializeForm() override;

private:
    void Initialize();
    void PageChanging(int oldPage, int newPage, bool& allow);
    bool PageDone() const;
    bool HasDiscussions() const;
    void FillChildren(QTreeWidgetItem* node);
    void AddNodes(QTreeWidgetItem* parentNode, const TOxRQId& fileItem);
    void BrowseSource();
    void BrowseParent();
    void BrowseFolder();
    void UseOriginalToggled(bool checked);
    void Finish();
    qint32 NodeStateOf(const TOxRQId& relship) const;
    bool AcceptFiles(const TOxImpFileInfoList& files, const QString& folder, QList<bool>& accepted);

    std::unique_ptr<TOxBundletLoader> FLoader;
    QString FLoadedPath;
    QLineEdit* FSource;
    QTreeWidget* FTree;
    QLineEdit* FParent;
    QLineEdit* FFolder;
    QPushButton* FBrowseFolder;
    QCheckBox* FUseOriginal;
    QList<QCheckBox*> FOptions;
    QLineEdit* FDiscName;
    QLineEdit* FDiscEmail;
    QLineEdit* FDiscReply;
    QLineEdit* FDiscOrganization;
    TOxFormPersistence* FPersistence = nullptr;
    bool FAborted = false;
    qint32 FLastErrorCode = 0;
    bool FInitializing = false;
};

// Opens the import wizard modally (quietly into target when unattended).
// Raises EOxImportWizAlreadyExists while one is open.
void OxShowImportWizard(const QString& fileName, bool unattended, const TOxRQId& target);
