#pragma once

#include "OxUAttachmentTransfer.h"

#include <QList>

#include <memory>

class IOxCvItem;
class QListWidget;
class QWidget;

// Fills the list with the posting's attached documents by caption, each with
// its size; an entry holds its relationship's id (Qt::UserRole) and caption
// (Qt::UserRole + 1), as the attachment transfer reads them.
void OxFillPostAttachmentList(QListWidget* list, const std::shared_ptr<IOxCvItem>& posting);

// The entries of a list filled above, with the rows the user selected.
QList<TOxAttachmentEntry> OxPostAttachmentEntries(const QListWidget* list);

// The strip under an article, hidden until a posting has attachments: its
// caption and the list of entries, at most three rows high.
QListWidget* OxBuildPostAttachmentStrip(QWidget* strip);
