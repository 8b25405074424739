#pragma once

#include "OxFormBase.h"

#include <QStringList>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;

// "Save Attachments": the user picks attachment files and saves one through
// a save dialog or several into a folder. The last folder is shared by every
// instance while the program runs and starts in the documents folder.
class TfrmSaveAtt : public TFormOxBase {
    Q_OBJECT

public:
    explicit TfrmSaveAtt(QWidget* parent = nullptr);

    // Raises for a null list; true when the dialog ended with OK.
    bool Execute(const QStringList* files);
    static QString LastFolder();
    static void SetLastFolder(const QString& folder);

    // The save dialog for one file: starts in the folder with the name; false on cancel.
    static std::function<bool(const QString& folder, const QString& name, const QString& extension, QString& path)>
        OnChooseFile;
    // The folder dialog for several files; false on cancel.
    static std::function<bool(const QString& folder, QString& chosen)> OnChooseFolder;

protected:
    void InitializeForm() override;

private:
    void SaveSelected();

    QStringList FFiles;
    QLabel* FLabel;
    QListWidget* FList;
    QPushButton* FSave;
    QPushButton* FSaveAll;
    QPushButton* FCancel;
};

// The dialog over the files (OxSetSaveAttachmentsDialog's default).
bool OxRunSaveAttachmentsDialog(const QStringList& files);
