#pragma once

#include "OxCvInclude.h"
#include "OxFormBase.h"

#include <QList>
#include <QString>

class QCheckBox;
class QPushButton;
class QTimer;
class QTreeWidget;
class TOxOpenDocumentThread;
class TOxOpenDocumentThreadList;

// One watched program as the list shows it.
struct TOxExtTopicWatcherRec {
    qint64 ProcessId = -1;
    TOxRQId RelshipId;
    QString FileName;
    TOxOpenDocumentThread* Thread = nullptr;
};
using TOxExtTopicWatcherList = QList<TOxExtTopicWatcherRec>;

// "Items Open in External Applications": the programs the document handler
// still watches when the program is about to close. OK lets it close; with
// the box checked the watchers are told to end first.
class TFormExtTopicList : public TFormOxBase {
    Q_OBJECT

public:
    static constexpr int RefreshMs = 2000;
    static constexpr int CloseWaitMs = 2000;

    explicit TFormExtTopicList(QWidget* parent = nullptr);

    // Not owned.
    TOxOpenDocumentThreadList* Threads = nullptr;

    // Raises command error 300 without a thread list; mrOk at once when no
    // program is watched any more.
    int ShowModal() override;
    void Refresh();
    void Activate();

    QTreeWidget* List() const { return FList; }
    const TOxExtTopicWatcherList& Records() const { return FRecords; }

protected:
    void InitializeForm() override;

private:
    bool Listed(TOxOpenDocumentThread* thread) const;
    void Fill();
    void BoxToggled(bool checked);
    void OkClicked();

    TOxExtTopicWatcherList FRecords;
    QTreeWidget* FList;
    QCheckBox* FCloseBox;
    QPushButton* FActivate;
    QTimer* FTimer;
};

// The close check's dialog over the handler's watcher list: true when it
// ended with OK.
bool OxShowExtTopicList(QWidget* parent, TOxOpenDocumentThreadList& threads);
// Makes it the document handler's close-check dialog.
void InstallExtTopicList();
