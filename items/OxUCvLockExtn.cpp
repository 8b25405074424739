/*
 * Adds the lock values to the base extension, held together in one record, FLock, that is read
 * from and written to a repository row of its own. Getters load the record on first use, and the
 * setters all go through SetLockValue, which decides whether anything changed. Streaming and
 * copying build a complete new record and then swap it in, marked as loaded and modified so that
 * the next Store writes it.
 */
#include "OxUCvLockExtn.h"

#include "OxUCvItem.h"
#include "OxUCvRepository.h"
#include "OxUCvStoredObject.h"
#include "OxUCvStream.h"
#include "OxUToolsDate.h"

TOxCvLockExtn::TOxCvLockExtn(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : TOxCvExtension(context, infoSvcs)
{
}

quint8 TOxCvLockExtn::GetExtnType() const
{
    return ExtnTypeCode;
}

bool TOxCvLockExtn::IsLoaded() const
{
    return FLockLoaded && TOxCvExtension::IsLoaded();
}

void TOxCvLockExtn::SetLoaded(bool value)
{
    FLockLoaded = value;
    TOxCvExtension::SetLoaded(value);
}

bool TOxCvLockExtn::IsModified() const
{
    return FLockModified || TOxCvExtension::IsModified();
}

void TOxCvLockExtn::LoadLockIfNeeded()
{
    if (!FLockLoaded)
        Load(false);
}

void TOxCvLockExtn::Load(bool force)
{
    TOxCvExtension::Load(force);
    // Unsaved changes to a loaded lock survive an unforced load; a forced one overwrites them with
    // the stored row.
    if (!force && FLockLoaded)
        return;
    const auto [session, repository] = RepositoryAccess();
    TOxLockExtnRec rec;
    if (!repository->ReadLockExtnRec(session, FId, rec))
        throw EOxRepositoryException(
            QStringLiteral("Error loading Lock Extension \"%1\": Not found.").arg(FId), reNotFound);
    // Reached only when the row was found, so a failed reload keeps the previous record and its
    // flags.
    FLock = rec;
    FLockLoaded = true;
    FLockModified = false;
}

void TOxCvLockExtn::Store(bool force)
{
    TOxCvExtension::Store(force);
    // A row never read is never written, not even when forced: a retried
    // commit would overwrite it with the defaults.
    if (!FLockLoaded || (!force && !FLockModified))
        return;
    const auto [session, repository] = RepositoryAccess();
    TOxLockExtnRec rec = FLock;
    // The key is taken from FId each time, because records built by ReadFromStream and CopyFields
    // leave ExtnId unset.
    rec.ExtnId = FId;
    repository->WriteLockExtnRec(session, rec);
    FLockModified = false;
}

void TOxCvLockExtn::WriteToStream(TOxStream& stream)
{
    TOxCvExtension::WriteToStream(stream);
    LoadLockIfNeeded();
    TOxCvStreamWriter writer(stream);
    // The five strings carry no names in these calls, so ReadFromStream must read them in exactly
    // this order.
    writer.WriteString(FLock.RelshipId);
    writer.WriteString(FLock.ContentFilePath);
    writer.WriteString(FLock.UserId);
    writer.WriteString(FLock.UserName);
    writer.WriteString(FLock.Comment);
    writer.FlushBuffer();
}

void TOxCvLockExtn::ReadFromStream(TOxStream& stream)
{
    TOxCvExtension::ReadFromStream(stream);
    TOxLockExtnRec rec;
    {
        TOxCvStreamReader reader(stream);
        rec.RelshipId = reader.ReadString();
        rec.ContentFilePath = reader.ReadString();
        rec.UserId = reader.ReadString();
        rec.UserName = reader.ReadString();
        rec.Comment = reader.ReadString();
        reader.FinishReading();
    }
    // The flags and FLock change only after the whole record has been read; an exception from the
    // reader leaves the old lock values standing.
    FLockLoaded = true;
    FLock = rec;
    FLockModified = true;
}

void TOxCvLockExtn::CopyFields(IOxCvExtension& source, const QString& newId)
{
    auto* lock = dynamic_cast<IOxCvLockExtn*>(&source);
    if (lock == nullptr)
        throw EOxRepositoryException(
            QStringLiteral("Error copying Lock Extension. Source is invalid."), reInvalidParameter);
    TOxLockExtnRec rec;
    // The source's getters load its row if needed. They run before the base part is copied, so a
    // source whose row is missing throws while this object is still unchanged.
    rec.RelshipId = lock->GetRelshipId();
    rec.ContentFilePath = lock->GetContentFilePath();
    rec.UserId = lock->GetUserId();
    rec.UserName = lock->GetUserName();
    rec.Comment = lock->GetComment();
    TOxCvExtension::CopyFields(source, newId);
    FLockLoaded = true;
    FLock = rec;
    FLockModified = true;
}

void TOxCvLockExtn::SetLockValue(QString& field, const QString& value)
{
    // The field is a reference into FLock. Load assigns to that same record, so the reference
    // stays valid and the comparison below sees the stored value, not the empty default.
    LoadLockIfNeeded();
    if (field == value)
        return;
    field = value;
    FLockModified = true;
    SetLastModified(NowUtc());
    // Sent last, when the new value, the modified flag and the time stamp are already in place.
    // Setting an equal value never gets this far.
    NotifyChanged(OxChangeKindModified, false);
}

QString TOxCvLockExtn::GetRelshipId()
{
    LoadLockIfNeeded();
    return FLock.RelshipId;
}

void TOxCvLockExtn::SetRelshipId(const QString& value)
{
    SetLockValue(FLock.RelshipId, value);
}

QString TOxCvLockExtn::GetContentFilePath()
{
    LoadLockIfNeeded();
    return FLock.ContentFilePath;
}

void TOxCvLockExtn::SetContentFilePath(const QString& value)
{
    SetLockValue(FLock.ContentFilePath, value);
}

QString TOxCvLockExtn::GetUserId()
{
    LoadLockIfNeeded();
    return FLock.UserId;
}

void TOxCvLockExtn::SetUserId(const QString& value)
{
    SetLockValue(FLock.UserId, value);
}

QString TOxCvLockExtn::GetUserName()
{
    LoadLockIfNeeded();
    return FLock.UserName;
}

void TOxCvLockExtn::SetUserName(const QString& value)
{
    SetLockValue(FLock.UserName, value);
}

QString TOxCvLockExtn::GetComment()
{
    LoadLockIfNeeded();
    return FLock.Comment;
}

void TOxCvLockExtn::SetComment(const QString& value)
{
    SetLockValue(FLock.Comment, value);
}

void RegisterCvLockExtnClass()
{
    // Registers under the same constant that GetExtnType answers with, so the two cannot drift
    // apart.
    RegisterCvExtnClass<TOxCvLockExtn>(TOxCvLockExtn::ExtnTypeCode);
}
