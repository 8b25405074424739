#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "support/OxJourney.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

QString Plain(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// Waits in a blocking event loop, so that the window's idle round (which
// runs when the loop is about to wait) updates the actions meanwhile.
void IdleFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A menu of the bar opened from the keyboard (Alt and its letter) acts on
// what the user selected, as the same menu opened with the mouse does.
class KeyboardMenusJourney : public JourneyTest {
protected:
    // The enabled entries of the open menu, once the window's idle update has
    // had its round.
    static QStringList Enabled(QMenu* menu)
    {
        IdleFor(700);
        QStringList entries;
        for (QAction* action : menu->actions())
            if (action->isVisible() && !action->isSeparator() && action->isEnabled())
                entries << Plain(action->text());
        return entries;
    }

    QAction* BarEntry(const QString& caption)
    {
        for (QAction* action : Window().menuBar()->actions())
            if (Plain(action->text()) == caption)
                return action;
        return nullptr;
    }

    static QMenu* WaitForOpen(QMenu* menu)
    {
        return OxWaitUntil([&] { return menu->isVisible(); }, 3000) ? menu : nullptr;
    }

    static void CloseMenus()
    {
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        QTest::qWait(50);
    }

    // The path opened with the mouse: a click on the bar, then on each sub-menu.
    QStringList ByMouse(const QStringList& path, QWidget* focus)
    {
        focus->setFocus();
        IdleFor(700);
        QAction* top = BarEntry(path.first());
        if (!top)
            return { "<no menu>" };
        QMenuBar* bar = Window().menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(top).center());
        QMenu* menu = WaitForOpen(top->menu());
        for (int i = 1; menu && i < path.size(); ++i) {
            QAction* entry = nullptr;
            for (QAction* action : menu->actions())
                if (Plain(action->text()) == path[i])
                    entry = action;
            if (!entry || !entry->menu())
                return { "<no entry " + path[i] + ">" };
            QTest::mouseMove(menu, menu->actionGeometry(entry).center());
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(entry).center());
            menu = WaitForOpen(entry->menu());
        }
        const QStringList entries = menu ? Enabled(menu) : QStringList { "<not opened>" };
        CloseMenus();
        return entries;
    }

    // The same path from the keyboard: Alt and the menu's letter, then the
    // letters of the sub-menus.
    QStringList ByKeyboard(const QStringList& path, QWidget* focus)
    {
        focus->setFocus();
        IdleFor(700);
        QAction* top = BarEntry(path.first());
        if (!top)
            return { "<no menu>" };
        const QChar letter = top->text().at(top->text().indexOf(QLatin1Char('&')) + 1);
        QTest::keyClick(focus, Qt::Key(letter.toUpper().unicode()), Qt::AltModifier);
        QMenu* menu = WaitForOpen(top->menu());
        for (int i = 1; menu && i < path.size(); ++i) {
            QAction* entry = nullptr;
            for (QAction* action : menu->actions())
                if (Plain(action->text()) == path[i])
                    entry = action;
            if (!entry || !entry->menu())
                return { "<no entry " + path[i] + ">" };
            menu->setActiveAction(entry);
            QTest::keyClick(menu, Qt::Key_Right);
            menu = WaitForOpen(entry->menu());
        }
        const QStringList entries = menu ? Enabled(menu) : QStringList { "<not opened>" };
        CloseMenus();
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &Window(), Qt::Key_Escape);
        return entries;
    }
};

TEST_F(KeyboardMenusJourney, EveryMenuOpenedFromTheKeyboardOffersWhatTheMouseOffers)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    OxAddLoopbackNewsServer(1);
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Harbour")));

    // The server node's own commands, as the user met them.
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Loopback News")));
    QWidget* tree = QApplication::focusWidget();
    ASSERT_TRUE(tree);
    const QStringList edit = ByKeyboard({ "Edit" }, tree);
    for (const char* entry : { "Delete", "Rename", "Newsgroups", "Cut", "Copy" })
        EXPECT_TRUE(edit.contains(QLatin1String(entry)))
            << entry << " disabled from the keyboard: " << edit.join(", ").toStdString();
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Harbour")));
    const QStringList fileNew = ByKeyboard({ "File", "New" }, tree);
    for (const char* entry : { "Discussion Server...", "Folder", "Note" })
        EXPECT_TRUE(fileNew.contains(QLatin1String(entry)))
            << entry << " disabled from the keyboard: " << fileNew.join(", ").toStdString();

    // Every menu of the bar whose letter is its own, and a sub-menu, on both nodes.
    QList<QStringList> paths;
    QMap<QChar, int> letters;
    for (QAction* top : Window().menuBar()->actions())
        if (top->isVisible() && top->menu() && top->text().contains(QLatin1Char('&')))
            ++letters[top->text().at(top->text().indexOf(QLatin1Char('&')) + 1).toLower()];
    for (QAction* top : Window().menuBar()->actions())
        if (top->isVisible() && top->menu() && top->text().contains(QLatin1Char('&'))
            && letters.value(top->text().at(top->text().indexOf(QLatin1Char('&')) + 1).toLower()) == 1)
            paths << QStringList { Plain(top->text()) };
    paths << QStringList { "File", "New" };
    for (const QString& node : { QStringLiteral("Loopback News"), QStringLiteral("Harbour") }) {
        ASSERT_NO_FATAL_FAILURE(ClickTreeRow(node));
        for (const QStringList& path : paths) {
            SCOPED_TRACE((node + QStringLiteral(": ") + path.join(" > ")).toStdString());
            const QStringList mouse = ByMouse(path, tree);
            const QStringList keyboard = ByKeyboard(path, tree);
            EXPECT_EQ(keyboard, mouse);
        }
    }
    Shot(QStringLiteral("menus"));
}

} // namespace
