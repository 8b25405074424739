#pragma once

#include "OxUCvRepository.h"

#include <QString>

#include <memory>
#include <vector>

// A posting record of the repository plus the row state of the discussion
// tree: 1 unread, 2 has replies, 4 parent missing, 8 watched, 16 ignored,
// 32 has attachments, 64 has unread replies.
struct TOxQTDiscPostingRec : TOxCvDiscPostingRec {
    qint32 Flags = 0;
};

using TOxQTDiscPostingRecList = std::vector<std::unique_ptr<TOxQTDiscPostingRec>>;

// The cache file of one group's top-level rows: "<group id>.cqt" in the folder.
QString QuickTableFileName(const QString& folder, const QString& groupId);
// Appends the file's records to the list. False when the file is missing,
// foreign, of another version, short or damaged; the records read before
// the damage stay in the list. Never raises.
bool LoadQuickTable(const QString& folder, const QString& groupId, TOxQTDiscPostingRecList& list);
// Creates or replaces the file with the list's records in order. False when
// writing fails; the file before stays then. Never raises.
bool SaveQuickTable(const QString& folder, const QString& groupId, const TOxQTDiscPostingRecList& list);
// The same over bytes in memory (for the fuzzer and the tests of the format).
bool ReadQuickTable(TOxStream& stream, TOxQTDiscPostingRecList& list);
void WriteQuickTable(TOxStream& stream, const TOxQTDiscPostingRecList& list);
