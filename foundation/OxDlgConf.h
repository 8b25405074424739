#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The events through which the code that opens a dialog (or a plug-in that
// adds pages) takes part in it without deriving from it. In every event the
// sender is the dialog form. The dialog calls them in one fixed protocol,
// which the operations below carry out, so the protocol is the same in every
// dialog and is tested without a screen.

using TOxNotifyEvent = std::function<void(QObject* sender)>;
using TOxOptionalEvent = std::function<void(QObject* sender, bool& allow)>;
using TOxPageChangingEvent = std::function<void(QObject* sender, int oldPage, int newPage, bool& allow)>;
using TOxHelpEvent = std::function<void(QObject* sender, int curPage)>;

class TOxDlgConfig : public QObject {
    Q_OBJECT

public:
    explicit TOxDlgConfig(QObject* owner = nullptr);

    // Wizards: Finish is enabled on this page and every later one; -1 only on the last.
    int FirstOptionalPage = -1;
    // Wizards: the frame caption shows the page number and count.
    bool ShowPageIndex = true;

    TOxNotifyEvent OnInitialize;
    TOxNotifyEvent OnUpdate;
    TOxOptionalEvent OnValidate;
    TOxPageChangingEvent OnPageChanging;
    TOxHelpEvent OnHelp;
    TOxOptionalEvent OnCancel;

    // On show: whether the Help button is visible; then the initialise event.
    bool HelpVisible() const { return bool(OnHelp); }
    void Initialize(QObject* sender);
    // OK: validates; only when allowed, updates. Answers whether the dialog
    // closes with OK.
    bool Accept(QObject* sender);
    // Apply: validates and, when allowed, updates; the dialog stays open.
    // Answers whether it updated.
    bool Apply(QObject* sender);
    // Cancel button: whether the dialog may close with cancel.
    bool ConfirmCancel(QObject* sender);
    // Close box or Escape: the cancel event may keep the dialog open, but only
    // while the result is still cancel and the Cancel button did not already ask.
    bool CloseQuery(QObject* sender, int modalResult, bool cancelled);
    // Whether the page may change.
    bool PageChanging(QObject* sender, int oldPage, int newPage);
    void Help(QObject* sender, int curPage);

    // Wizards: whether Finish is enabled on the page (both 0-based counts).
    bool FinishEnabled(int page, int pageCount) const;
    // Wizards: the frame caption for the page, " Page 2 of 5 ", or empty.
    QString PageCaption(int page, int pageCount) const;
};
