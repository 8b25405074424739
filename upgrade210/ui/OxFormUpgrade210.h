#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

// The two-page wizard that brings a release 2.1 database to 2.2: the folder,
// then Finish. The folder from the command line is only filled in; nothing
// is converted without Finish.
class TFormUpgrade210 : public QDialog {
    Q_OBJECT

public:
    explicit TFormUpgrade210(QWidget* parent = nullptr);

    // The program's arguments without its name; read when the form shows.
    void SetArguments(const QStringList& arguments) { FArguments = arguments; }
    // 0 after a completed conversion, else -1.
    int ExitCode() const { return FExitCode; }

    // The folder chooser; tests may answer it.
    std::function<bool(const QString& start, QString& chosen)> SelectFolder;

    QLineEdit* FolderEdit() const { return FFolder; }
    QPushButton* BrowseButton() const { return FBrowse; }
    QPushButton* BackButton() const { return FBack; }
    QPushButton* NextButton() const { return FNext; }
    QPushButton* FinishButton() const { return FFinish; }
    QPushButton* CloseButton() const { return FClose; }
    QGroupBox* PageGroup() const { return FGroup; }
    int Page() const;

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Initialize();
    void UpdateButtons();
    void UpdatePageCaption();
    void Browse();
    void Next();
    void Back();
    void Finish();
    bool LeaveFirstPage();

    QStringList FArguments;
    int FExitCode = -1;
    bool FFinishAllowed = false;
    QGroupBox* FGroup;
    QStackedWidget* FPages;
    QLineEdit* FFolder;
    QPushButton* FBrowse;
    QPushButton* FBack;
    QPushButton* FNext;
    QPushButton* FFinish;
    QPushButton* FClose;
};
