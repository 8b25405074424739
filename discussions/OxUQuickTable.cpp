/*
 * Turns a list of posting records into a flat binary table and back, and keeps that table as one
 * file per group. Writing puts a signature, a version and a record count ahead of the records, and
 * reading checks these in the same order before it builds any record. The load and save functions
 * add only the file handling around the two stream functions, and turn exceptions into a false
 * result.
 */
#include "OxUQuickTable.h"

#include "OxStreams.h"
#include "OxUCvStream.h"
#include "OxUToolsPath.h"
#include "OxUWholeFile.h"

namespace {

// The literal exceeds the qint32 range, so the cast makes it negative; both directions use this
// same converted value.
constexpr qint32 Signature = qint32(0xFA575408);
// Must change whenever the fields or their order change: records carry no field tags, so an old
// layout would be misread instead of refused.
constexpr qint32 Version = 2;

} // namespace

QString QuickTableFileName(const QString& folder, const QString& groupId)
{
    return JoinPath(folder, groupId + QStringLiteral(".cqt"));
}

void WriteQuickTable(TOxStream& stream, const TOxQTDiscPostingRecList& list)
{
    TOxCvStreamWriter writer(stream);
    writer.WriteInteger(Signature);
    writer.WriteInteger(Version);
    writer.WriteInteger(qint32(list.size()));
    // The order of these calls is the format; ReadQuickTable must mirror it field by field.
    for (const auto& rec : list) {
        writer.WriteString(rec->Id);
        writer.WriteString(rec->MsgId);
        writer.WriteInteger(rec->MsgIndex);
        writer.WriteString(rec->FromName);
        writer.WriteString(rec->FromEmail);
        writer.WriteString(rec->Subject);
        writer.WriteDateTime(rec->PostDate);
        writer.WriteString(rec->MsgRefs);
        writer.WriteInteger(rec->Size);
        writer.WriteInteger(rec->NumLines);
        // The row state is the last field; the stored flags are not cached.
        writer.WriteInteger(0);
        writer.WriteInteger(rec->Flags);
    }
    writer.FlushBuffer();
}

bool ReadQuickTable(TOxStream& stream, TOxQTDiscPostingRecList& list)
{
    try {
        TOxCvStreamReader reader(stream);
        if (reader.ReadInteger() != Signature || reader.ReadInteger() != Version)
            return false;
        const qint32 count = reader.ReadInteger();
        if (count < 0)
            return false;
        // The count is not trusted for memory: records are read one by one.
        for (qint32 i = 0; i < count; ++i) {
            auto rec = std::make_unique<TOxQTDiscPostingRec>();
            rec->Id = reader.ReadString();
            rec->MsgId = reader.ReadString();
            rec->MsgIndex = reader.ReadInteger();
            rec->FromName = reader.ReadString();
            rec->FromEmail = reader.ReadString();
            rec->Subject = reader.ReadString();
            rec->PostDate = reader.ReadDateTime();
            rec->MsgRefs = reader.ReadString();
            rec->Size = reader.ReadInteger();
            rec->NumLines = reader.ReadInteger();
            rec->DiscPostFlags = reader.ReadInteger();
            rec->Flags = reader.ReadInteger();
            // A record joins the list only after its last field is read. With a count of 5 and
            // data ending inside the third record, the list gains two and the result is false.
            list.push_back(std::move(rec));
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool LoadQuickTable(const QString& folder, const QString& groupId, TOxQTDiscPostingRecList& list)
{
    try {
        const QString fileName = QuickTableFileName(folder, groupId);
        if (!FileExists(fileName))
            return false;
        TOxFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
        return ReadQuickTable(stream, list);
    } catch (const std::exception&) {
        return false;
    }
}

bool SaveQuickTable(const QString& folder, const QString& groupId, const TOxQTDiscPostingRecList& list)
{
    try {
        // The table is built in memory first, so an exception while writing records leaves the
        // file untouched.
        TOxMemoryStream stream;
        WriteQuickTable(stream, list);
        const QByteArray bytes = stream.Bytes();
        // Replaced whole or not at all, so that a save cut short keeps the
        // table before.
        return OxTryWriteWholeFile(QuickTableFileName(folder, groupId), bytes);
    } catch (const std::exception&) {
        return false;
    }
}
