/*
 * Shows the modal list of documents that other programs still hold open while the application
 * tries to close, and answers whether the close may go on. A timer polls the borrowed thread list
 * every two seconds: Refresh merges it into FRecords, and Fill rebuilds the tree from those
 * records. Each row carries its thread pointer purely as an identity, which Activate checks
 * against the live list before going on. OK may first ask the threads to close and wait briefly
 * for them. Threads has to be set before ShowModal, as OxShowExtTopicList does.
 */
#include "OxFormExtTopicList.h"

#include "OxDocForms.h"
#include "OxLocalize.h"
#include "OxUCmdHooks.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDocCmdH.h"
#include "OxUMainWindow.h"
#include "OxUMCComProcsLookup.h"
#include "OxUProcessDocument.h"
#include "OxUPrompt.h"
#include "OxUWorkingFiles.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr int CmdErrDialogSetup = 300;

QPushButton* NamedButton(QWidget* parent, const QString& text, const char* name)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

} // namespace

TFormExtTopicList::TFormExtTopicList(QWidget* parent)
    : TFormOxBase(parent)
    , FList(new QTreeWidget(this))
    , FCloseBox(new QCheckBox(this))
    , FActivate(NamedButton(this, GetLocalizedText(23, QStringLiteral("&Activate")), "btnActivate"))
    , FTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("FormExtTopicList"));
    setProperty("HelpContext", 97);
    setSizeGripEnabled(true);
    FList->setObjectName(QStringLiteral("lvTopics"));
    FCloseBox->setObjectName(QStringLiteral("cbCloseWithoutWaiting"));
    auto* text = new QLabel(this);
    text->setObjectName(QStringLiteral("lblText"));
    // The text holds "\r\n"; the carriage return is removed because the label breaks the line on
    // the line feed alone.
    text->setText(GetLocalizedText(521,
        QStringLiteral("The application cannot close until you close the following item(s)\r\n which are open in "
                       "external applications:"))
                      .remove(QLatin1Char('\r')));
    auto* ok = NamedButton(this, QStringLiteral("&OK"), "btnOK");
    auto* cancel = NamedButton(this, QStringLiteral("&Cancel"), "btnCancel");
    auto* help = NamedButton(this, QStringLiteral("&Help"), "btnHelp");
    ok->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    auto* middle = new QHBoxLayout;
    middle->addWidget(FList, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(FActivate);
    side->addStretch(1);
    middle->addLayout(side);
    layout->addLayout(middle, 1);
    layout->addWidget(FCloseBox);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    layout->addLayout(buttons);

    FTimer->setInterval(RefreshMs);
    connect(FTimer, &QTimer::timeout, this, [this] { Refresh(); });
    connect(FList, &QTreeWidget::itemSelectionChanged, this,
        [this] { FActivate->setEnabled(!FList->selectedItems().isEmpty()); });
    connect(FList, &QTreeWidget::itemDoubleClicked, this, [this] { Activate(); });
    connect(FActivate, &QPushButton::clicked, this, [this] { Activate(); });
    connect(FCloseBox, &QCheckBox::toggled, this, [this](bool checked) { BoxToggled(checked); });
    connect(ok, &QPushButton::clicked, this, [this] { OkClicked(); });
    connect(cancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    connect(help, &QPushButton::clicked, this, [] { OxShowHelp(97); });
    // Ends the polling when the dialog finishes, as the Cancel handler has no stop of its own.
    connect(this, &QDialog::finished, FTimer, &QTimer::stop);
}

void TFormExtTopicList::InitializeForm()
{
    setWindowTitle(QStringLiteral("Items Open in External Applications"));
    FList->setRootIsDecorated(false);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    FList->setHeaderLabels({ GetLocalizedText(522, QStringLiteral("Process Id")),
        GetLocalizedText(523, QStringLiteral("Title")), GetLocalizedText(524, QStringLiteral("File")) });
    FList->header()->setStretchLastSection(true);
    FList->setColumnWidth(0, 90);
    FList->setColumnWidth(1, 200);
    FCloseBox->setText(
        GetLocalizedText(526, QStringLiteral("Close without waiting for external application to finish")));
    FActivate->setEnabled(false);
    resize(560, 320);
}

int TFormExtTopicList::ShowModal()
{
    if (!Threads)
        throw EOxCmdHException(QStringLiteral("TFormExtTopicList: Error, thread list is unassigned"), CmdErrDialogSetup);
    // The first fill runs before the timer, so the rows are there when the dialog appears rather
    // than one interval later. A list that empties later does not end the dialog; it stays until
    // the user answers.
    Refresh();
    if (FRecords.isEmpty())
        return mrOk;
    FTimer->start();
    return TFormOxBase::ShowModal();
}

// Compares addresses and never follows the pointer, so a thread that has already ended may be
// asked about. Needs Threads to be set.
bool TFormExtTopicList::Listed(TOxOpenDocumentThread* thread) const
{
    bool listed = false;
    Threads->ForEach([&](TOxOpenDocumentThread* each) { listed = listed || each == thread; });
    return listed;
}

// Merges instead of starting over: records whose thread is still listed keep their place and data,
// the others are dropped, and new threads go to the end. With records A, B and a thread list of B,
// C, the result is B, C.
void TFormExtTopicList::Refresh()
{
    if (!Threads)
        return;
    QSet<TOxOpenDocumentThread*> known;
    for (const TOxExtTopicWatcherRec& record : std::as_const(FRecords))
        known.insert(record.Thread);
    QSet<TOxOpenDocumentThread*> listed;
    TOxExtTopicWatcherList added;
    // The records are taken while the list cannot change; nothing is looked
    // up in the repositories under its lock.
    Threads->ForEach([&](TOxOpenDocumentThread* thread) {
        // Noted for known threads too, because the removal below keeps only records whose thread
        // is in this set.
        listed.insert(thread);
        if (known.contains(thread))
            return;
        TOxExtTopicWatcherRec record;
        // A thread is read once, when it first appears; a later change of its process id or path
        // does not reach the record.
        record.ProcessId = thread->ProcessId();
        // Other kinds of thread keep the default relationship id, and Fill looks up no title when
        // its EntityId is empty.
        if (auto* watcher = qobject_cast<TOxExtAppWatcherThread*>(thread))
            record.RelshipId = watcher->RelshipRQId();
        record.FileName = thread->DocumentPath();
        record.Thread = thread;
        added.append(record);
    });
    FRecords.erase(std::remove_if(FRecords.begin(), FRecords.end(),
                       [&](const TOxExtTopicWatcherRec& record) { return !listed.contains(record.Thread); }),
        FRecords.end());
    FRecords.append(added);
    Fill();
}

void TFormExtTopicList::Fill()
{
    // The selection is remembered by thread and not by row, since clear() deletes the items and
    // the row numbers may shift.
    TOxOpenDocumentThread* selected = nullptr;
    if (QTreeWidgetItem* current = FList->currentItem())
        selected = static_cast<TOxOpenDocumentThread*>(current->data(0, Qt::UserRole).value<void*>());
    FList->clear();
    for (const TOxExtTopicWatcherRec& record : std::as_const(FRecords)) {
        QString caption;
        if (!record.RelshipId.EntityId.isEmpty())
            try {
                if (auto relationship = FindRelship(record.RelshipId))
                    caption = relationship->GetCaption();
            } catch (const std::exception&) {
                // A relationship gone leaves the title empty.
            }
        // A negative process id, the record's default, shows as an empty cell, while 0 would show
        // as "0".
        auto* row = new QTreeWidgetItem(FList,
            { record.ProcessId >= 0 ? QString::number(record.ProcessId) : QString(), caption, record.FileName });
        // The first column keeps the thread as a plain pointer value; Activate and the next Fill
        // read it back from there.
        row->setData(0, Qt::UserRole, QVariant::fromValue<void*>(record.Thread));
        if (record.Thread == selected)
            FList->setCurrentItem(row);
    }
    // Set again here because the selected row may have gone together with its thread.
    FActivate->setEnabled(!FList->selectedItems().isEmpty());
}

void TFormExtTopicList::Activate()
{
    QTreeWidgetItem* row = FList->currentItem();
    if (!row)
        return;
    auto* thread = static_cast<TOxOpenDocumentThread*>(row->data(0, Qt::UserRole).value<void*>());
    // The rows can be up to one refresh interval old, so the thread may have ended since they were
    // filled.
    if (!Listed(thread)) {
        OxMessageDlg(GetLocalizedText(525, QStringLiteral("This item has already been closed")), mtInformation, mbOK);
        // The record goes at once instead of waiting for the next tick. The comparison uses the
        // copied pointer, not the row, which a refresh may have deleted meanwhile; Fill deletes it
        // in any case.
        FRecords.erase(std::remove_if(FRecords.begin(), FRecords.end(),
                           [&](const TOxExtTopicWatcherRec& record) { return record.Thread == thread; }),
            FRecords.end());
        Fill();
        return;
    }
    // The desktop gives no way to raise another program's windows.
    OxMessageDlg(QStringLiteral("\"%1\" is still open in another program (process %2). Switch to that program to "
                                "close it.")
                     .arg(row->text(2), row->text(0)),
        mtInformation, mbOK);
}

// Only warns when the box gets ticked; the tick takes effect in OkClicked, which reads the box.
void TFormExtTopicList::BoxToggled(bool checked)
{
    if (!checked)
        return;
    const QString program = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Corvelle")
                                                                          : QCoreApplication::applicationName();
    OxMessageDlg(OxWorkFormat(GetLocalizedText(527,
                                  QStringLiteral("Checking this box will enable %s to terminate without waiting for "
                                                 "the external application(s) to finish, however, in case of items "
                                                 "whose content is stored in the database, the changes (if any) "
                                                 "made to the item content by the external application(s) may not "
                                                 "get saved back to the database")),
                     { program }),
        mtWarning, mbOK);
}

// Without the tick the dialog ends with mrOk at once and the threads are left alone. With it they
// are asked to close and get up to CloseWaitMs to leave the list; the result is mrOk even when
// some are still there after that.
void TFormExtTopicList::OkClicked()
{
    if (FCloseBox->isChecked() && Threads) {
        Threads->ForEach([](TOxOpenDocumentThread* thread) { thread->RequestClose(); });
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < CloseWaitMs && Threads->Count() > 0) {
            // Keeps the window alive during the wait. The call returns as soon as no events are
            // pending, so the short sleep after it keeps the loop from spinning.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(10);
        }
    }
    FTimer->stop();
    SetModalResult(mrOk);
}

bool OxShowExtTopicList(QWidget* parent, TOxOpenDocumentThreadList& threads)
{
    std::unique_ptr<TFormExtTopicList> form(TFormOxBase::Create<TFormExtTopicList>(parent));
    // The unique_ptr owns the form; with delete-on-close set, it would be deleted a second time
    // here.
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->Threads = &threads;
    return form->ShowModal() == mrOk;
}

void InstallExtTopicList()
{
    OxExtTopicListDialog = [](TOxOpenDocumentThreadList& threads) {
        // The hook may be unset or give no widget; the dialog then has no parent.
        QWidget* owner = qobject_cast<QWidget*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
        return OxShowExtTopicList(owner, threads);
    };
}
