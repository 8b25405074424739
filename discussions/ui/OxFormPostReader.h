#pragma once

#include "OxCvInclude.h"
#include "OxFormBase.h"
#include "OxUDiscNavigation.h"

#include <memory>

class IOxCvItem;
class QAction;
class QTextBrowser;
class QToolBar;

// A window showing one posting: its header block and its stored body as
// text, with moves through the thread tree while the tree shows the
// posting's group. Links and remote pictures are not loaded.
class TFormPostReader : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormPostReader(QWidget* parent = nullptr);
    ~TFormPostReader() override;

    // Shows the posting of the holding relationship: its body fetched while
    // the tree shows its group (else the stored one), marked read with its
    // group's unread count lowered and committed, its tree row focused.
    void ShowPosting(const TOxRQId& relshipId);
    // Shows the posting of the holding relationship.
    void LoadRelship(const TOxRQId& relshipId, const QString& headerHtml, const QString& bodyText);
    TOxRQId RelshipRQId() const { return FRelship; }
    TOxRQId ItemRQId() const { return FItem; }
    QTextBrowser* View() const { return FView; }

    // The tree shows this reader's group.
    bool IsTreeGroup() const;
    bool CanNavigate(TOxDiscNav move);
    void Navigate(TOxDiscNav move);
    QAction* NavAction(TOxDiscNav move) const { return FNavActions[int(move)]; }
    // Enables the move commands (each state worked out once per posting).
    void UpdateNavActions();

private:
    QModelIndex CurrentNode() const;
    void MarkRead(const std::shared_ptr<IOxCvItem>& posting);

    QToolBar* FBar;
    QAction* FNavActions[4] = {};
    QTextBrowser* FView;
    TOxRQId FRelship;
    TOxRQId FItem;
    TOxRQId FGroup;
    TOxDiscNavStates FNavStates;
};
