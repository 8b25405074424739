/*
 * Runs a dialog's optional event handlers in a fixed order and answers whether the dialog may go
 * on. An unassigned handler is skipped, and each permission starts as true, so only an assigned
 * handler can refuse.
 */
#include "OxDlgConf.h"

#include "OxUPrompt.h" // mrCancel

TOxDlgConfig::TOxDlgConfig(QObject* owner)
    : QObject(owner)
{
}

void TOxDlgConfig::Initialize(QObject* sender)
{
    if (OnInitialize)
        OnInitialize(sender);
}

bool TOxDlgConfig::Accept(QObject* sender)
{
    return Apply(sender);
}

bool TOxDlgConfig::Apply(QObject* sender)
{
    bool allow = true;
    if (OnValidate)
        OnValidate(sender, allow);
    // A refusal returns before OnUpdate, so rejected input never reaches the update handler.
    if (!allow)
        return false;
    if (OnUpdate)
        OnUpdate(sender);
    return true;
}

bool TOxDlgConfig::ConfirmCancel(QObject* sender)
{
    bool allow = true;
    if (OnCancel)
        OnCancel(sender, allow);
    return allow;
}

bool TOxDlgConfig::CloseQuery(QObject* sender, int modalResult, bool cancelled)
{
    bool canClose = true;
    if (OnCancel && modalResult == mrCancel && !cancelled)
        OnCancel(sender, canClose);
    return canClose;
}

bool TOxDlgConfig::PageChanging(QObject* sender, int oldPage, int newPage)
{
    bool allow = true;
    if (OnPageChanging)
        OnPageChanging(sender, oldPage, newPage, allow);
    return allow;
}

void TOxDlgConfig::Help(QObject* sender, int curPage)
{
    if (OnHelp)
        OnHelp(sender, curPage);
}

bool TOxDlgConfig::FinishEnabled(int page, int pageCount) const
{
    // With five pages, -1 enables Finish on page 4 only, while 2 enables it on pages 2, 3 and 4.
    if (FirstOptionalPage < 0)
        return page == pageCount - 1;
    return page >= FirstOptionalPage;
}

QString TOxDlgConfig::PageCaption(int page, int pageCount) const
{
    if (!ShowPageIndex)
        return {};
    return QStringLiteral(" Page %1 of %2 ").arg(page + 1).arg(pageCount);
}
#include "moc_OxDlgConf.cpp"
