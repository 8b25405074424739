/*
 * Turns file drops on a widget into callbacks by filtering that widget's events. SetTarget
 * installs the filter and switches drops on, and eventFilter accepts drags that carry local files
 * and hands out the files on the drop. Events without local files go on to the widget.
 */
#include "OxUFileDrop.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

QStringList OxDroppedFiles(const QList<QUrl>& urls)
{
    QStringList files;
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    return files;
}

TOxFileDrop::TOxFileDrop(QObject* owner)
    : QObject(owner)
{
}

// Gives a target that still exists its own drop setting back.
TOxFileDrop::~TOxFileDrop()
{
    SetTarget(nullptr);
}

void TOxFileDrop::SetTarget(QWidget* target)
{
    if (target == FTarget)
        return;
    if (FTarget) {
        FTarget->removeEventFilter(this);
        FTarget->setAcceptDrops(FTargetAcceptedDrops);
    }
    FTarget = target;
    if (FTarget) {
        // Read before drops are switched on, or the value restored later would always be true.
        FTargetAcceptedDrops = FTarget->acceptDrops();
        FTarget->setAcceptDrops(true);
        FTarget->installEventFilter(this);
    }
}

bool TOxFileDrop::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != FTarget)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases. OnFileQuery
        // is not asked until the drop.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (drag->mimeData() && !OxDroppedFiles(drag->mimeData()->urls()).isEmpty()) {
            drag->acceptProposedAction();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList files = drop->mimeData() ? OxDroppedFiles(drop->mimeData()->urls()) : QStringList();
        if (files.isEmpty())
            break;
        // A refusal skips just that file: of three with the second refused, OnAddFile gets the
        // first and third. The drop is accepted even if all are refused.
        for (const QString& file : files) {
            if (OnFileQuery && !OnFileQuery(file))
                continue;
            if (OnAddFile)
                OnAddFile(file);
        }
        drop->acceptProposedAction();
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
#include "moc_OxUFileDrop.cpp"
