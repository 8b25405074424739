#pragma once

#include "OxFormDlgBase.h"

#include <functional>

class QLabel;
class QPushButton;

// Proposes a folder for the settings of a portable installation and lets the
// user browse for another.
class TFormSelectAppDataDir : public TFormOxDlgBase {
    Q_OBJECT

public:
    explicit TFormSelectAppDataDir(QWidget* parent = nullptr);

    const QString& Folder() const { return FFolder; }
    void SetFolder(const QString& folder) { FFolder = folder; }
    QLabel* FolderPanel() const { return FPanel; }
    QPushButton* BrowseButton() const { return FBrowse; }

    // Asks for a folder, starting at the given one; false when cancelled.
    // Tests replace the folder selection dialog.
    std::function<bool(const QString& start, QString& chosen)> SelectFolder;

protected:
    void InitializeForm() override;

private:
    void ShowFolder();
    void Browse();

    QString FFolder;
    QLabel* FPanel;
    QPushButton* FBrowse;
};

// The platform's folder selection dialog.
bool OxSelectDirectory(QWidget* parent, const QString& title, const QString& start, QString& chosen);
