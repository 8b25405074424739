#pragma once

#include "OxFormDlgBase.h"
#include "OxUDirWatcherCtlr.h"

#include <functional>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

// One folder watch: its folder, the parent item of the new items, the
// extension filter and the three switches. The caller fills Watch() before
// showing it and reads it after OK.
class TFormDirWatcherEdit : public TFormOxDlgBase {
    Q_OBJECT

public:
    explicit TFormDirWatcherEdit(QWidget* parent = nullptr);

    TOxDirWatcher& Watch() { return FWatch; }

    // The folder chooser and the parent picker; tests may answer them.
    std::function<bool(const QString& start, QString& chosen)> SelectFolder;
    std::function<bool(const TOxRQId& preselect, TOxRQId& chosenRelship)> SelectParent;

    QLineEdit* FolderEdit() const { return FFolder; }
    QLineEdit* ParentEdit() const { return FParent; }
    QPushButton* BrowseFolderButton() const { return FBrowseFolder; }
    QPushButton* BrowseParentButton() const { return FBrowseParent; }
    QRadioButton* AcceptButton() const { return FAccept; }
    QRadioButton* DenyButton() const { return FDeny; }
    QRadioButton* AllButton() const { return FAll; }
    QListWidget* ExtensionList() const { return FExtensions; }
    QPushButton* EditExtensionsButton() const { return FEditExtensions; }
    QCheckBox* SubfoldersBox() const { return FSubfolders; }
    QCheckBox* DuplicatesBox() const { return FDuplicates; }
    QCheckBox* EnabledBox() const { return FEnabled; }

    void BrowseFolder();
    void BrowseParent();
    void EditExtensions();

protected:
    void InitializeForm() override;

private:
    void Initialize();
    void Validate(bool& allow);
    void Update();
    void FilterChanged();
    void ShowExtensions(const QStringList& extensions);

    TOxDirWatcher FWatch;
    TOxRQId FParentRQId;
    QStringList FExtensionTexts;
    QLineEdit* FFolder;
    QLineEdit* FParent;
    QPushButton* FBrowseFolder;
    QPushButton* FBrowseParent;
    QRadioButton* FAccept;
    QRadioButton* FDeny;
    QRadioButton* FAll;
    QListWidget* FExtensions;
    QPushButton* FEditExtensions;
    QCheckBox* FSubfolders;
    QCheckBox* FDuplicates;
    QCheckBox* FEnabled;
};
