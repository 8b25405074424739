#pragma once

#include "OxFormBase.h"
#include "OxUKeywordIndex.h"

#include <QStringList>

class QComboBox;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
class TOxSearchResultLists;

// "Keyword Index": a repository's keywords in one scrolling list, found by
// typing, several selected, and the items carrying them shown in "Keyword
// Results". Its back panel lives in the navigation pane's page.
class TPaneKwdIndexLookup : public TFormOxBase {
    Q_OBJECT

public:
    explicit TPaneKwdIndexLookup(QWidget* parent = nullptr);
    ~TPaneKwdIndexLookup() override;

    // Where Apply Filter shows its items.
    TOxSearchResultLists* ResultLists = nullptr;
    // Whether the keyword index page is the navigation pane's active page.
    std::function<bool()> IsPageActive;

    QWidget* BackPanel() const { return FBack; }
    TOxKwdIndexModel& Model() { return FModel; }
    TOxPaneKwdObserver& Observer() { return FObserver; }
    const TOxSelectedKeywordList& Selected() const { return FSelected; }
    QStringList RecentSearches() const;

    void Initialize();
    void LoadIfNeeded();
    void Reload();
    void ReloadIfVisible();
    bool ReloadPending() const { return FPending; }
    QString ChosenRepositoryId() const;
    void ApplyFilter();
    void ClearSelection();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillRepositories();
    void CollectSelection();
    void ShowMemo();
    void LookFor(const QString& text);
    void UpdateActions();
    void RecentChosen(int index);

    TOxKwdIndexModel FModel;
    TOxPaneKwdObserver FObserver;
    TOxSelectedKeywordList FSelected;
    QStringList FRepositoryIds;
    bool FPending = false;

    QWidget* FBack;
    QComboBox* FRepository;
    QLineEdit* FLookFor;
    QComboBox* FRecent;
    QListView* FKeywords;
    QPlainTextEdit* FMemo;
    QPushButton* FClear;
    QPushButton* FApply;
};
