#pragma once

#include <QTreeView>

#include <functional>

class QAbstractItemView;
class QLabel;
class QListView;

// A tree list whose double click may leave expanding alone (only the
// double-click signal is raised), and which tells before every paint.
class TOxTreeList : public QTreeView {
    Q_OBJECT

public:
    explicit TOxTreeList(QWidget* parent = nullptr);

    bool DblClkExpanding() const { return expandsOnDoubleClick(); }
    void SetDblClkExpanding(bool expanding) { setExpandsOnDoubleClick(expanding); }

Q_SIGNALS:
    void BeforePaint(TOxTreeList* sender);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Lets the items of an icon-mode list view flow in rows that wrap at its
// client width; answers the number of rows (0 without items; 1, changing
// nothing, in the list mode).
int FlowListViewItems(QListView* view, int horizontalSpacing, int verticalSpacing);
// The control the user works in: the focus widget, except while the menu bar
// holds the focus (a menu opened from the keyboard, Alt and a letter, puts
// the bar in keyboard mode, which focuses it), when it is the control the
// bar took the focus from. What menus and tool buttons act on asks this.
QWidget* GetActiveControl();
// Starts following the focus for GetActiveControl; the program's start
// calls it, and the first GetActiveControl does.
void OxWatchActiveControl();
// The window that holds the control; null without one.
QWidget* FindParentForm(QWidget* control);
bool IsMouseOverControl(const QWidget* control);
bool IsPrimaryMouseButtonDown();
// The desktop gives one beep whatever the kind (default, simple, question,
// information, warning, error).
void PlayBeep(int kind);
// The beeps given so far: the desktop's sound cannot be heard back.
int PlayedBeepCount();

// Calls back whenever the watched widget is resized; lives as long as its
// owner.
class TOxResizeWatch : public QObject {
public:
    TOxResizeWatch(QWidget* watched, QObject* owner, std::function<void()> resized);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> FResized;
};

// A line in the view's empty area saying why it is empty and how it fills,
// shown while its model has no rows and kept as wide as the view.
QLabel* OxAddEmptyListLine(QAbstractItemView* view, const QString& text);
