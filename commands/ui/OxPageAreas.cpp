/*
 * Finds the main and auxiliary tab areas by their object names and places forms in them.
 * Activating and docking work through the IOxPageControl interface of an area; where an area lacks
 * it, activating does nothing and docking just shows the form. OxDockIntoNavPage needs no tab area
 * and works on the layout of a plain page widget.
 */
#include "OxPageAreas.h"

#include "OxPageCtrls.h"
#include "OxUCmdHooks.h"
#include "OxUMainCmdH.h"

#include <QLayout>
#include <QTabWidget>

QTabWidget* OxPageArea(bool aux)
{
    // Both the hook and the window it returns may be null; the result is then null too.
    auto* window = qobject_cast<QWidget*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
    return window ? window->findChild<QTabWidget*>(aux ? QStringLiteral("pgCtlAux") : QStringLiteral("pgCtlMain"))
                  : nullptr;
}

QTabWidget* OxPageAreaOf(QWidget* form)
{
    // The search starts at the parent, so the form itself is never taken for its area.
    for (QWidget* widget = form ? form->parentWidget() : nullptr; widget; widget = widget->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(widget); tabs
            && (tabs->objectName() == QLatin1String("pgCtlMain") || tabs->objectName() == QLatin1String("pgCtlAux")))
            return tabs;
    return nullptr;
}

void OxActivateTabOf(QTabWidget* area, QWidget* form)
{
    auto* pages = dynamic_cast<IOxPageControl*>(area);
    if (!pages)
        return;
    for (int i = 0; i < pages->PageCount(); ++i)
        if (auto* sheet = qobject_cast<QWidget*>(pages->Page(i)); sheet && sheet->isAncestorOf(form)) {
            pages->SetActivePageIndex(i);
            return;
        }
}

void OxDockIntoNewTab(QTabWidget* area, QWidget* form, const QString& caption)
{
    auto* pages = dynamic_cast<IOxPageControl*>(area);
    if (!pages) {
        form->show();
        return;
    }
    TOxMainCmdH* main = TOxMainCmdH::Instance();
    QObject* sheet = pages->CreateSheet();
    // Before the trailing "New Tab" page, as every tab the window opens.
    const int count = pages->PageCount();
    // With three pages of which the last is "New Tab" the index is 2, otherwise 3. The count is
    // tested first, so an empty area asks for no tag and gives 0.
    const int index = count > 0 && OxIsNewTabTag(pages->PageTag(count - 1)) ? count - 1 : count;
    pages->InsertPage(sheet, index, ShortenTabCaption(caption, main ? main->MaxTabCaptionLength() : 38));
    pages->DockForm(sheet, form);
    pages->SetActivePageIndex(pages->IndexOfPage(sheet));
}

void OxDockIntoNavPage(QWidget* page, QWidget* form)
{
    // Other children are only hidden, not deleted, and a hidden widget takes no room in the
    // layout.
    for (QWidget* child : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child != form)
            child->hide();
    QLayout* layout = page->layout();
    if (!layout)
        layout = new QVBoxLayout(page);
    // Runs backwards so that a removal does not shift the indexes still to be visited. A spacer
    // left in place could take room from the form; takeAt hands over ownership, hence the delete.
    for (int i = layout->count() - 1; i >= 0; --i)
        if (layout->itemAt(i)->spacerItem())
            delete layout->takeAt(i);
    // A form made with the page as its parent is still a window of its own
    // (a dialog): it becomes a plain child, shown and hidden with the page.
    form->setParent(page, form->windowFlags() & ~Qt::WindowType_Mask);
    layout->addWidget(form);
}
