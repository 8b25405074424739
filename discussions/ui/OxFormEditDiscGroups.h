#pragma once

#include "OxFormDlgBase.h"
#include "OxUDiscGroupLists.h"

#include <memory>

class QAction;
class QListWidget;
class QPushButton;
class QTabWidget;
class TOxNNTP;

// "Discussion Groups on Server": the groups a server offers, its
// subscriptions and the groups new since the last visit; Subscribe and
// Unsubscribe change the lists only, OK saves them. A load that fails says
// so and closes the dialog as cancelled.
class TFormEditDiscGroups : public TFormOxDlgBase {
    Q_OBJECT

public:
    static constexpr int ReadTimeout = 5000;

    explicit TFormEditDiscGroups(QWidget* parent = nullptr);
    ~TFormEditDiscGroups() override;

    TOxRQId& ServerRelshipRQId() { return FLists.ServerRelshipRQId; }
    const TOxRQIdList& AddedRelshipIds() const { return FLists.AddedRelshipIds; }
    const TOxRQIdList& TrashRelshipIds() const { return FLists.TrashRelshipIds; }
    TOxDiscGroupLists& Lists() { return FLists; }

    // The list of the page shown.
    QListWidget* ActiveList() const;
    void Subscribe();
    void Unsubscribe();

    void InitializeForm() override;

private:
    void DlgConfigInitialize();
    void DlgConfigUpdate();
    bool LoadGroups();
    TOxDiscGroupPage ActivePage() const;
    QList<int> SelectedRows() const;
    void Fill();
    void UpdateActions();

    TOxDiscGroupLists FLists;
    std::unique_ptr<TOxNNTP> FNNTP;
    QTabWidget* FPages;
    QListWidget* FViews[3];
    QAction* FSubscribeAction;
    QAction* FUnsubscribeAction;
    QPushButton* FSubscribe;
    QPushButton* FUnsubscribe;
};

// Runs the dialog for the server's holding relationship: true after OK, with
// the holding relationships of the groups made and the trash relationships
// of the groups removed.
bool OxDiscEditGroups(QWidget* owner, const TOxRQId& serverRelshipId, TOxRQIdList& added, TOxRQIdList& trashed);
