#pragma once

#include "OxFormBase.h"
#include "OxMetaData.h"

#include <functional>
#include <memory>

class QLabel;
class QToolButton;

// The header strip above the work area: a few facts about the focused item.
// Its state (focused mode, reload pending) is TOxMetaData's.
class TPaneMetaData : public TFormOxBase {
    Q_OBJECT
public:
    explicit TPaneMetaData(QWidget* parent = nullptr);
    ~TPaneMetaData() override;

    void SetRelship(const TOxRQId& relshipRQId) { FState.SetRelship(relshipRQId); }
    void SetDisplayedInfo(const TOxMetaDataTexts& texts) { FState.SetDisplayedInfo(texts); }
    void ClearFields() { FState.ClearFields(); }
    // The main window calls it when it shows the header again.
    void ReloadIfPending() { FState.ReloadIfPending(); }
    void RequestReload() { FState.RequestReload(); }
    TOxMetaData& State() { return FState; }

    // The close button; the main window collapses the header holder.
    std::function<void(TPaneMetaData*)> OnCloseRequest;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Show(const TOxMetaDataDisplay& display);
    void ShowUrlCaption();

    TOxMetaData FState;
    std::unique_ptr<TOxPaneMetaDataObserver> FObserver;
    QLabel* FTitle = nullptr;
    QToolButton* FBtnClose = nullptr;
    QLabel* FLblFileType = nullptr;
    QLabel* FFileType = nullptr;
    QLabel* FAuthor = nullptr;
    QLabel* FCategories = nullptr;
    QWidget* FUrlDiv = nullptr;
    QLabel* FLblUrl = nullptr;
    QLabel* FUrl = nullptr;
    QLabel* FDescription = nullptr;
    QString FFullUrl;
};
