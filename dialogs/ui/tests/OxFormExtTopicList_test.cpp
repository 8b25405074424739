// The list of items open in other programs over real watcher threads: each
// watches a program started through the test's own desktop entry.
#include "OxFormExtTopicList.h"
#include "OxTestSupport.h"
#include "OxUProcessDocument.h"
#include "OxUiTestSupport.h"
#include "support/OxCmdTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include <gtest/gtest.h>

namespace {

// Runs the list form against real watcher threads, each of which follows a program it has started.
// The fixture builds a temporary XDG tree in which text/plain belongs to a desktop entry that only
// sleeps. Open writes a text file, starts a thread on it and registers the thread with the shared
// list. The tests hand that list to the form through Threads, so rows, counts and live processes
// can be compared. Questions go to a test prompter that supplies answers and collects messages.
// TearDown has to end the threads before the members are destroyed.
class ExtTopicListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(dir.filePath(QStringLiteral("data/applications")));
        QDir().mkpath(dir.filePath(QStringLiteral("config")));
        QDir().mkpath(dir.filePath(QStringLiteral("mimeonly")));
        // The mimeonly directory holds the system's MIME data but no applications directory. A
        // .txt file can therefore still be recognised as text/plain, while the desktop entries
        // installed on the machine stay out of the lookup.
        QFile::link(QStringLiteral("/usr/share/mime"), dir.filePath(QStringLiteral("mimeonly/mime")));
        Write(dir.filePath(QStringLiteral("config/mimeapps.list")), "[Default Applications]\ntext/plain=sleeper.desktop\n");
        // With exec the shell is replaced by sleep, so the process id stays the same for the whole
        // 60 seconds. The extra sh fills $0, and the file path lands in $1, where sleep ignores
        // it.
        Write(dir.filePath(QStringLiteral("data/applications/sleeper.desktop")),
            "[Desktop Entry]\nType=Application\nName=Sleeper\nExec=/bin/sh -c \"exec sleep 60\" sh %f\n");
        previous = Prompter();
        SetPrompter(&prompter);
    }
    void TearDown() override
    {
        // A QThread must not be destroyed while it runs, so each one is asked to close and given
        // up to ten seconds to finish.
        for (auto& thread : threads) {
            thread->RequestClose();
            thread->wait(10000);
        }
        // The test prompter is a member and dies with the fixture, so the earlier one goes back
        // first.
        SetPrompter(previous);
    }

    void Write(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // A document opened in the sleeper, its watch running.
    TOxOpenDocumentThread* Open(const QString& name)
    {
        const QString path = dir.filePath(name);
        Write(path, "text");
        threads.push_back(std::make_unique<TOxOpenDocumentThread>(path, &list));
        TOxOpenDocumentThread* thread = threads.back().get();
        thread->start();
        // This is an EXPECT because an ASSERT cannot be used in a function that returns a value.
        // Callers therefore check HasFailure before they rely on the process id.
        EXPECT_TRUE(OxWaitUntil([&] { return thread->ProcessId() > 0; }, 10000));
        return thread;
    }

    QTemporaryDir dir;
    // These three use dir, so they must stay declared after it. They are set before SetUp creates
    // the directories they name.
    TOxScopedEnvironment dataHome { "XDG_DATA_HOME", dir.filePath(QStringLiteral("data")) };
    TOxScopedEnvironment dataDirs { "XDG_DATA_DIRS", dir.filePath(QStringLiteral("mimeonly")) };
    TOxScopedEnvironment configHome { "XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")) };
    TOxOpenDocumentThreadList list;
    // Declared after list, so the threads are destroyed before the list they point to.
    std::vector<std::unique_ptr<TOxOpenDocumentThread>> threads;
    TestPrompter prompter;
    IOxPrompter* previous = nullptr;
};

TEST_F(ExtTopicListTest, WithoutWatchersItClosesAtOnceAndWithoutAListItRefuses)
{
    std::unique_ptr<TFormExtTopicList> form(TFormOxBase::Create<TFormExtTopicList>(nullptr));
    // The unique_ptr owns the form. Deletion on close would free it a second time.
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    // Without a list ShowModal raises error 300. With an empty list it returns mrOk and the form
    // does not stay on screen.
    EXPECT_EQ(ErrorCodeOf([&] { form->ShowModal(); }), 300);
    form->Threads = &list;
    EXPECT_EQ(form->ShowModal(), mrOk);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(ExtTopicListTest, AProgramThatEndedIsToldAndDroppedOnActivate)
{
    TOxOpenDocumentThread* first = Open(QStringLiteral("first.txt"));
    TOxOpenDocumentThread* second = Open(QStringLiteral("second.txt"));
    ASSERT_FALSE(HasFailure());
    std::unique_ptr<TFormExtTopicList> form(TFormOxBase::Create<TFormExtTopicList>(nullptr));
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->Threads = &list;
    form->Refresh();
    QTreeWidget* rows = form->List();
    ASSERT_EQ(rows->topLevelItemCount(), 2);
    EXPECT_EQ(rows->topLevelItem(0)->text(0), QString::number(first->ProcessId()));
    EXPECT_EQ(rows->topLevelItem(0)->text(2), dir.filePath(QStringLiteral("first.txt")));
    form->show();
    OxSaveScreenshot(form.get(), QStringLiteral("FormExtTopicList"));

    // The first program ends between two refreshes.
    first->RequestClose();
    // The thread has finished, but the form has not been refreshed since, so its row is still
    // there to be selected.
    ASSERT_TRUE(first->wait(10000));
    rows->setCurrentItem(rows->topLevelItem(0));
    auto* activate = form->findChild<QPushButton*>(QStringLiteral("btnActivate"));
    ASSERT_TRUE(activate && activate->isEnabled());
    prompter.Answers = { mrOk };
    QTest::mouseClick(activate, Qt::LeftButton);
    EXPECT_EQ(prompter.Messages, QStringList { QStringLiteral("This item has already been closed") });
    ASSERT_EQ(rows->topLevelItemCount(), 1);
    EXPECT_EQ(rows->topLevelItem(0)->text(2), dir.filePath(QStringLiteral("second.txt")));

    // A live one can only be named: nothing is removed.
    prompter.Messages.clear();
    prompter.Answers = { mrOk };
    rows->setCurrentItem(rows->topLevelItem(0));
    QTest::mouseClick(activate, Qt::LeftButton);
    ASSERT_EQ(prompter.Messages.size(), 1);
    EXPECT_TRUE(prompter.Messages.first().contains(QString::number(second->ProcessId())));
    EXPECT_EQ(rows->topLevelItemCount(), 1);
    form->hide();
}

TEST_F(ExtTopicListTest, OkWithTheBoxEndsEveryWatcherAndWithoutItEndsNone)
{
    for (bool box : { false, true }) {
        SCOPED_TRACE(box ? "box checked" : "box clear");
        // The flag becomes part of the name, giving a0.txt and b0.txt in the first pass and a1.txt
        // and b1.txt in the second.
        Open(QStringLiteral("a%1.txt").arg(box));
        Open(QStringLiteral("b%1.txt").arg(box));
        ASSERT_FALSE(HasFailure());
        prompter.Messages.clear();
        prompter.Answers = { mrOk };
        std::unique_ptr<TFormExtTopicList> form(TFormOxBase::Create<TFormExtTopicList>(nullptr));
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        form->Threads = &list;
        // A value of -1 after the call would mean that the modal action never ran.
        int shownRows = -1;
        // ShowModal blocks until the form is answered, so the action has to be arranged
        // beforehand.
        OxWhenModal([&] {
            shownRows = form->List()->topLevelItemCount();
            auto* check = form->findChild<QCheckBox*>(QStringLiteral("cbCloseWithoutWaiting"));
            // The click lands six pixels from the left edge, on the tick box itself, because the
            // widget can be wider than its caption.
            if (box)
                QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2));
            QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        });
        EXPECT_EQ(form->ShowModal(), mrOk);
        EXPECT_EQ(shownRows, 2);
        // With the box clear, OK leaves both watchers running. With it checked, both are gone when
        // ShowModal returns, after one message.
        EXPECT_EQ(list.Count(), box ? 0 : 2);
        EXPECT_EQ(prompter.Messages.size(), box ? 1 : 0);
        if (box)
            EXPECT_TRUE(prompter.Messages.first().startsWith(QStringLiteral("Checking this box will enable ")));
        for (auto& thread : threads)
            thread->RequestClose();
        // The list must be empty before the next pass, or that pass would show more than its own
        // two rows.
        ASSERT_TRUE(OxWaitUntil([&] { return list.Count() == 0; }, 10000));
    }
}

} // namespace
