/*
 * Asks an authentication server about users, groups and memberships over one QMTL connection and
 * keeps the answers. A lookup by user id or a membership check tries the latest answer first, then
 * its hash table, then the server. Perform leaves the receive stream just past the result code, so
 * the reading methods must take the remaining fields in wire order before the next request. When
 * the server is unreachable, Ask can fall back on maps of last known answers. A cleaner thread
 * drops idle and aged entries. FCacheLock covers entries, latest answers and those maps,
 * FCleanerLock the cleaner's waiting; the two are never held together.
 */
#include "OxUQuilmarAPClientBroker.h"

#include "OxUCryptService.h"
#include "OxUCvAccessControlExtn.h"

#include <QElapsedTimer>
#include <QtEndian>

#include <chrono>
#include <cstring>
#include <utility>

namespace {

// Request codes: each travels as the first field of a request, followed by that request's own
// arguments.
constexpr qint32 reqCurrentUserId = 2;
constexpr qint32 reqForwardToken = 203;
constexpr qint32 reqUserById = 210;
constexpr qint32 reqUserByName = 211;
constexpr qint32 reqGroupById = 220;
constexpr qint32 reqGroupByName = 221;
constexpr qint32 reqGroupMembership = 232;

constexpr qint32 resOk = 0;
constexpr qint32 resCallbackAuthenticate = 11000;
constexpr qint32 resNotFound = 11020;
constexpr qint32 resServerException = 11023;
constexpr qint32 replyAuthentication = 10;
constexpr qint32 statusContinueNeeded = 590610;

const QString InvalidMessage = QStringLiteral("An invalid message was received from the authentication server.");
const QString CommunicationError = QStringLiteral("Error communicating with authentication server.");

// An empty text marks a code this client does not know; Perform relies on that to tell a reported
// error from a malformed answer.
QString ResultText(qint32 result)
{
    switch (result) {
    case 0:
        return QStringLiteral("OK");
    case 11000:
        return QStringLiteral("ServerCallbackAuthenticate");
    case 11020:
        return QStringLiteral("Error: not found");
    case 11021:
        return QStringLiteral("Error: invalid parameter");
    case 11022:
        return QStringLiteral("Error: access denied");
    case 11023:
        return QStringLiteral("Error: an exception occured on the server");
    case 11024:
        return QStringLiteral("Error: Invalid client message");
    case 11025:
        return QStringLiteral("Error: Already exists");
    case 11026:
        return QStringLiteral("Error: Invalid operation");
    default:
        return {};
    }
}

// Every value on the wire is a 32-bit little-endian byte count followed by that many bytes;
// ReadField is the reverse.
QByteArray Field(const QByteArray& bytes)
{
    char count[4];
    qToLittleEndian<qint32>(qint32(bytes.size()), count);
    return QByteArray(count, 4) + bytes;
}

// An integer is itself a counted field, so it takes eight bytes: 210 becomes 04 00 00 00 D2 00 00
// 00.
QByteArray IntField(qint32 value)
{
    char bytes[4];
    qToLittleEndian<qint32>(value, bytes);
    return Field(QByteArray(bytes, 4));
}

QByteArray TextField(const QString& text)
{
    return Field(text.toUtf8());
}

// Milliseconds since the first call, cut to 32 bits, so the value wraps after about 49.7 days.
// Callers must compare ticks by unsigned subtraction, not by order.
quint32 MonotonicTicks()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return quint32(clock.elapsed());
}

} // namespace

// One record type serves all three tables; an entry fills only the member that belongs to its
// table.
struct TOxQuilmarAPClientBroker::TOxCacheEntry {
    // Set by AddCached when the entry goes into a table. The copies made by Remember are taken
    // before that and keep 0, as last known answers have no age limit.
    quint32 Born = 0;
    TOxSSPQuilmarUserPublicRec User;
    TOxSSPQuilmarGroupRec Group;
    bool Member = false;
};

// Doubles with each step of the capacity: ordinal 0 gives 32 buckets, 1 gives 64, 2 gives 128.
int TOxQuilmarAPClientBroker::BucketCount(TOxQMAPCBCacheCapacity capacity)
{
    return 32 << int(capacity);
}

TOxQuilmarAPClientBroker::TOxQuilmarAPClientBroker(TOxTickSource tickSource)
    : FTickSource(std::move(tickSource))
    , FHandler(std::make_unique<TOxQMTLIOHandlerClient>())
{
    FHandler->SetRemoteHost(QString());
    FHandler->SetRemotePort(int(DefaultPort));
    FHandler->SetEncryptionMode(qemAlways);
    FHandler->OnServerCallback = [this] { HandleServerCallback(); };
    QByteArray password = TOxBuiltInSecrets::AuthServerTransportPassword();
    FHandler->SetPassword(password);
    password.fill('\0');
    FHandler->InitCrypto();
}

TOxQuilmarAPClientBroker::~TOxQuilmarAPClientBroker()
{
    // The handler goes first, while the object its callback points to is still whole. The cleaner
    // must be joined before the tables are freed, because a running pass works on raw pointers to
    // them.
    FHandler.reset();
    StopCleaner();
    for (auto* cache : { &FUsers, &FGroups, &FMemberships })
        cache->reset();
}

quint32 TOxQuilmarAPClientBroker::Now() const
{
    return FTickSource ? FTickSource() : MonotonicTicks();
}

// Disabling stops the cleaner but leaves the entries in place; the lookups skip them by testing
// the flag. Enabling before the tables exist starts nothing, as EnsureCaches does so at the first
// request.
void TOxQuilmarAPClientBroker::SetCacheEnabled(bool enabled)
{
    FCacheEnabled = enabled;
    if (enabled && FUsers)
        StartCleaner();
    else if (!enabled)
        StopCleaner();
}

quint32 TOxQuilmarAPClientBroker::GetCacheCleanupInterval() const
{
    return FCleanupInterval;
}

void TOxQuilmarAPClientBroker::SetCacheCleanupInterval(quint32 milliseconds)
{
    {
        std::lock_guard lock(FCleanerLock);
        // At least 1: with 0 the cleaner would loop without pausing, and the default maximum age
        // derived from the interval would be 0 too.
        FCleanupInterval = qMax<quint32>(1, milliseconds);
    }
    FCleanerWake.notify_all();
}

// With the default interval of 60000 and no explicit age, this gives 300000 ms, five minutes.
quint32 TOxQuilmarAPClientBroker::GetCacheMaxAge() const
{
    return FCacheMaxAge != 0 ? FCacheMaxAge : 5 * FCleanupInterval;
}

void TOxQuilmarAPClientBroker::EnsureCaches()
{
    {
        std::lock_guard lock(FCacheLock);
        // The three tables are made together, so FUsers stands for all of them. The capacity is
        // read only here; setting it later does not resize existing tables.
        if (!FUsers) {
            const int buckets = BucketCount(FCacheCapacity);
            for (auto* cache : { &FUsers, &FGroups, &FMemberships }) {
                *cache = std::make_unique<TOxHashTable>(buckets, 4, [this] { return Now(); });
                (*cache)->SetOnRemoveEntry(
                    [](TOxHashTable&, const QString&, void* data, bool&) { delete static_cast<TOxCacheEntry*>(data); });
            }
        }
    }
    if (FCacheEnabled)
        StartCleaner();
}

void TOxQuilmarAPClientBroker::StartCleaner()
{
    if (FCleaner.joinable())
        return;
    // Still true after an earlier StopCleaner; left so, the new thread would leave its loop at
    // once. No lock is needed because no cleaner is running here.
    FCleanerStop = false;
    FCleaner = std::thread([this] { CleanerRun(); });
}

// Waits for a pass in progress to end, so it must not be called with FCacheLock held: the pass
// needs that lock and the join would never return. Afterwards the thread is no longer joinable and
// StartCleaner can make a new one.
void TOxQuilmarAPClientBroker::StopCleaner()
{
    if (!FCleaner.joinable())
        return;
    {
        // Setting the flag under the lock keeps the cleaner from missing the wake-up between
        // testing the flag and going to sleep.
        std::lock_guard lock(FCleanerLock);
        FCleanerStop = true;
    }
    FCleanerWake.notify_all();
    FCleaner.join();
}

void TOxQuilmarAPClientBroker::CleanerRun()
{
    std::unique_lock lock(FCleanerLock);
    while (!FCleanerStop) {
        const quint32 interval = FCleanupInterval;
        if (FCleanerWake.wait_for(lock, std::chrono::milliseconds(interval), [this] { return FCleanerStop; }))
            break;
        if (FCleanupInterval != interval)
            continue;
        // CleanCaches takes FCleanerLock itself between tables, and a std::mutex cannot be locked
        // twice by one thread.
        lock.unlock();
        CleanCaches();
        lock.lock();
    }
}

void TOxQuilmarAPClientBroker::CleanCaches()
{
    const quint32 idle = FCleanupInterval;
    const quint32 maxAge = GetCacheMaxAge();
    bool first = true;
    for (TOxHashTable* cache : { FUsers.get(), FGroups.get(), FMemberships.get() }) {
        if (!cache)
            return;
        // Between two tables the lock on the entries is free for up to 100 ms, so lookups get
        // their turn; a stop request ends the pause and the pass early.
        if (!first) {
            std::unique_lock wait(FCleanerLock);
            if (FCleanerWake.wait_for(
                    wait, std::chrono::milliseconds(FCleaner.joinable() ? 100 : 0), [this] { return FCleanerStop; }))
                return;
        }
        first = false;
        std::lock_guard lock(FCacheLock);
        // Must come before RemoveIdle: answers given from FRecentUser or FRecentMembership never
        // touch the table, so the busiest entry would otherwise look idle.
        KeepRecentInUse(cache);
        const int before = cache->Count();
        cache->RemoveIdle(idle);
        // An entry in steady use still goes at its maximum age, so that a
        // user disabled or moved on the server is seen within that time.
        const quint32 now = Now();
        cache->RemoveAll([now, maxAge](TOxHashTable&, const QString&, void* data, bool& keep) {
            auto* entry = static_cast<TOxCacheEntry*>(data);
            // Unsigned subtraction stays right across the wrap of the tick: born at 4294967290 and
            // seen at 10, an entry is 16 ms old.
            keep = now - entry->Born < maxAge;
            if (!keep)
                delete entry;
        });
        if (cache->Count() != before)
            EntriesLeft();
    }
}

// The last known answers are not touched, so they can still serve during an outage.
void TOxQuilmarAPClientBroker::ClearCache()
{
    std::lock_guard lock(FCacheLock);
    for (TOxHashTable* cache : { FUsers.get(), FGroups.get(), FMemberships.get() })
        if (cache)
            cache->RemoveAll();
    EntriesLeft();
}

// Makes both latest answers invalid at once, since each is good only for the generation it was
// noted in. The count starts at 1 and unfilled records hold 0, so an unfilled record never
// matches.
void TOxQuilmarAPClientBroker::EntriesLeft()
{
    ++FGeneration;
}

void TOxQuilmarAPClientBroker::KeepRecentInUse(TOxHashTable* cache)
{
    // A recent answer given again counts as a look-up of its entry, as
    // the caches would have seen it.
    void* data = nullptr;
    // Used is cleared as it is read, so the entry counts as in use only if it was recalled again
    // since the previous pass.
    if (cache == FUsers.get() && std::exchange(FRecentUser.Used, false) && FRecentUser.Generation == FGeneration)
        cache->Find(FRecentUser.UserId, data);
    if (cache == FMemberships.get() && std::exchange(FRecentMembership.Used, false)
        && FRecentMembership.Generation == FGeneration)
        cache->Find(FRecentMembership.GroupId + u',' + FRecentMembership.UserId, data);
}

// Answers without touching the table. A user noted at generation 7 is refused once any entry, even
// a group, has left and made it 8; the table lookup that follows then notes it again at 8.
bool TOxQuilmarAPClientBroker::RecallUser(const QString& userId, TOxSSPQuilmarUserPublicRec& rec)
{
    if (!FCacheEnabled)
        return false;
    std::lock_guard lock(FCacheLock);
    if (FRecentUser.Generation != FGeneration || FRecentUser.UserId != userId)
        return false;
    rec = FRecentUser.Rec;
    FRecentUser.Used = true;
    return true;
}

bool TOxQuilmarAPClientBroker::RecallMembership(const QString& groupId, const QString& userId, bool& member)
{
    if (!FCacheEnabled)
        return false;
    std::lock_guard lock(FCacheLock);
    if (FRecentMembership.Generation != FGeneration || FRecentMembership.UserId != userId
        || FRecentMembership.GroupId != groupId)
        return false;
    member = FRecentMembership.Member;
    FRecentMembership.Used = true;
    return true;
}

void TOxQuilmarAPClientBroker::NoteUser(const QString& userId, const TOxSSPQuilmarUserPublicRec& rec)
{
    FRecentUser.UserId = userId;
    FRecentUser.Rec = rec;
    FRecentUser.Generation = FGeneration;
    FRecentUser.Used = false;
}

void TOxQuilmarAPClientBroker::NoteMembership(const QString& groupId, const QString& userId, bool member)
{
    FRecentMembership.GroupId = groupId;
    FRecentMembership.UserId = userId;
    FRecentMembership.Member = member;
    FRecentMembership.Generation = FGeneration;
    FRecentMembership.Used = false;
}

void TOxQuilmarAPClientBroker::Disconnect()
{
    if (FHandler->HasSession())
        FHandler->Logout();
    FHandler->Disconnect();
}

// Takes the next counted field and raises if its count is negative, above maxLength or more than
// the message still holds. With 10 bytes left, a count of 7 is refused because only 6 follow the
// count itself.
QByteArray TOxQuilmarAPClientBroker::ReadField(int maxLength)
{
    TOxMemoryStream& stream = FHandler->ReceiveStream();
    const qint64 left = stream.GetSize() - stream.GetPosition();
    if (left < 4)
        throw EOxQMAPClientBrokerException(InvalidMessage);
    char bytes[4];
    stream.ReadBuffer(bytes, 4);
    const qint32 count = qFromLittleEndian<qint32>(bytes);
    if (count < 0 || count > maxLength || count > left - 4)
        throw EOxQMAPClientBrokerException(InvalidMessage);
    return stream.ReadBytes(count);
}

qint32 TOxQuilmarAPClientBroker::ReadInt32Field()
{
    QByteArray bytes = ReadField(4);
    // A shorter field is filled up with zero bytes: the single byte 05 reads as 5, an empty field
    // as 0.
    bytes.resize(4, '\0');
    return qFromLittleEndian<qint32>(bytes.constData());
}

QString TOxQuilmarAPClientBroker::ReadText()
{
    return QString::fromUtf8(ReadField(MaxTextLength));
}

qint32 TOxQuilmarAPClientBroker::Perform(const QByteArray& request, bool notFoundIsAnswer)
{
    try {
        FHandler->ResetSendStream();
        FHandler->Write(request.constData(), request.size());
        FHandler->Request();
    } catch (const EOxRTLIOException& error) {
        // Only this exception type marks the server as unreachable for Ask. The failures raised
        // further down mean that something did answer, so they pass through Ask without falling
        // back on last known answers.
        throw EOxQMAPUnreachable(CommunicationError + QStringLiteral("\r\n") + error.Message());
    }
    if (FHandler->GetLastTransportCode() != qtcDone)
        throw EOxQMAPClientBrokerException(CommunicationError);
    const qint32 result = ReadInt32Field();
    if (result == resOk || (notFoundIsAnswer && result == resNotFound))
        return result;
    const QString text = ResultText(result);
    // 11000 has a text but belongs to server callbacks; as the result of a request it is as
    // invalid as an unknown code.
    if (text.isEmpty() || result == resCallbackAuthenticate)
        throw EOxQMAPClientBrokerException(InvalidMessage);
    QString message = QStringLiteral("The authentication server reports an error: ") + text;
    if (result == resServerException)
        message += QStringLiteral("\r\n") + ReadText();
    throw EOxQMAPClientBrokerException(message);
}

// The order of the reads is the order on the wire. A malformed field raises midway and leaves rec
// partly filled.
void TOxQuilmarAPClientBroker::ReadUser(TOxSSPQuilmarUserPublicRec& rec)
{
    rec.UserId = ReadText();
    rec.UserName = ReadText();
    QByteArray stamp = ReadField(8);
    stamp.resize(8, '\0');
    rec.CreatedTimeStamp = TOxDateTime(qFromLittleEndian<double>(stamp.constData()));
    // Only a byte of exactly 1 counts as true; an empty field or another value reads as false.
    rec.Disabled = ReadField(1).startsWith('\x01');
    rec.FullName = ReadText();
    rec.Descrip = ReadText();
}

void TOxQuilmarAPClientBroker::ReadGroup(TOxSSPQuilmarGroupRec& rec)
{
    rec.GroupId = ReadText();
    rec.GroupName = ReadText();
    QByteArray stamp = ReadField(8);
    stamp.resize(8, '\0');
    rec.CreatedTimeStamp = TOxDateTime(qFromLittleEndian<double>(stamp.constData()));
    rec.Disabled = ReadField(1).startsWith('\x01');
    rec.Descrip = ReadText();
}

// The copy callback runs under the lock, because the cleaner may free the entry as soon as the
// lock is released. It must not call anything that takes FCacheLock again.
bool TOxQuilmarAPClientBroker::FindCached(
    TOxHashTable* cache, const QString& key, const std::function<void(const TOxCacheEntry&)>& copy)
{
    bool found = false;
    {
        std::lock_guard lock(FCacheLock);
        void* data = nullptr;
        if (cache->Find(key, data)) {
            copy(*static_cast<TOxCacheEntry*>(data));
            found = true;
        }
    }
    StartCleaner();
    return found;
}

void TOxQuilmarAPClientBroker::AddCached(
    TOxHashTable* cache, const QString& key, std::unique_ptr<TOxCacheEntry> entry, const std::function<void()>& added)
{
    entry->Born = Now();
    std::lock_guard lock(FCacheLock);
    const int before = cache->Count();
    // An older entry under the same key is removed first, and the changed count shows that there
    // was one. The generation must move on before added runs, so that the latest answer noted
    // there carries the current generation and stays valid.
    cache->Remove(key);
    if (cache->Count() != before)
        EntriesLeft();
    // From here the table owns the record.
    cache->Add(key, entry.release());
    if (added)
        added();
}

bool TOxQuilmarAPClientBroker::Ask(const QByteArray& request, bool notFoundIsAnswer, TLastKnown& lastKnown,
    const QString& key, qint32& result, std::shared_ptr<const TOxCacheEntry>& recalled)
{
    const auto recall = [&] {
        std::lock_guard lock(FCacheLock);
        const auto found = lastKnown.find(key);
        if (found != lastKnown.end())
            recalled = found->second;
        return recalled != nullptr;
    };
    // Down a moment ago: what is known is answered without waiting on
    // another failed connection for every check.
    if (FOutage && Now() - FOutageTried < OutageRetryMs && recall())
        return false;
    try {
        result = Perform(request, notFoundIsAnswer);
    } catch (const EOxQMAPUnreachable& error) {
        // Taken after the failure, so the time spent waiting for the connection does not shorten
        // the pause before the next try.
        FOutageTried = Now();
        if (!FKeepLastKnown || !recall())
            throw;
        // The exchange reports only the first failure of an outage; the next successful Perform
        // clears the flag and arms the event again.
        if (!std::exchange(FOutage, true) && OnOutage)
            OnOutage(error.Message());
        return false;
    }
    FOutage = false;
    // The server has denied the key, so a later outage must not bring the old answer back.
    if (result == resNotFound) {
        std::lock_guard lock(FCacheLock);
        lastKnown.erase(key);
    }
    return true;
}

void TOxQuilmarAPClientBroker::Remember(TLastKnown& lastKnown, const QString& key, const TOxCacheEntry& entry)
{
    if (!FKeepLastKnown)
        return;
    std::lock_guard lock(FCacheLock);
    // When full, a new key pushes out the one that sorts first, not the oldest; refreshing a known
    // key pushes out nothing.
    if (lastKnown.size() >= MaxLastKnown && !lastKnown.count(key))
        lastKnown.erase(lastKnown.begin());
    // A shared constant copy lets Ask hand out the record and release the lock, even if the map
    // later drops or replaces it.
    lastKnown[key] = std::make_shared<const TOxCacheEntry>(entry);
}

bool TOxQuilmarAPClientBroker::LookupUser(qint32 request, const QString& key, TOxSSPQuilmarUserPublicRec& rec)
{
    const bool cached = FCacheEnabled && request == reqUserById;
    if (cached && RecallUser(key, rec))
        return true;
    EnsureCaches();
    if (cached && FindCached(FUsers.get(), key, [&](const TOxCacheEntry& entry) {
            rec = entry.User;
            NoteUser(key, rec);
        }))
        return true;
    // Only answers by id are remembered: a log-on, which asks by name,
    // always needs the server.
    TLastKnown none;
    qint32 result = resOk;
    std::shared_ptr<const TOxCacheEntry> recalled;
    if (!Ask(IntField(request) + TextField(key), true, request == reqUserById ? FLastUsers : none, key, result,
            recalled)) {
        rec = recalled->User;
        return true;
    }
    if (result == resNotFound)
        return false;
    // Perform has already consumed the result code, so the stream stands at the user's first
    // field.
    ReadUser(rec);
    if (request == reqUserById) {
        auto entry = std::make_unique<TOxCacheEntry>();
        entry->User = rec;
        // Must precede AddCached, which takes the entry over.
        Remember(FLastUsers, key, *entry);
        if (cached)
            AddCached(FUsers.get(), key, std::move(entry), [&] { NoteUser(key, rec); });
    }
    return true;
}

// Works as LookupUser does, but without a latest answer to try first: every cached group goes
// through the table.
bool TOxQuilmarAPClientBroker::LookupGroup(qint32 request, const QString& key, TOxSSPQuilmarGroupRec& rec)
{
    EnsureCaches();
    const bool cached = FCacheEnabled && request == reqGroupById;
    if (cached && FindCached(FGroups.get(), key, [&](const TOxCacheEntry& entry) { rec = entry.Group; }))
        return true;
    TLastKnown none;
    qint32 result = resOk;
    std::shared_ptr<const TOxCacheEntry> recalled;
    if (!Ask(IntField(request) + TextField(key), true, request == reqGroupById ? FLastGroups : none, key, result,
            recalled)) {
        rec = recalled->Group;
        return true;
    }
    if (result == resNotFound)
        return false;
    ReadGroup(rec);
    if (request == reqGroupById) {
        auto entry = std::make_unique<TOxCacheEntry>();
        entry->Group = rec;
        Remember(FLastGroups, key, *entry);
        if (cached)
            AddCached(FGroups.get(), key, std::move(entry));
    }
    return true;
}

// Neither cached nor remembered, so it needs the server each time and raises when that cannot be
// reached.
QString TOxQuilmarAPClientBroker::GetCurrentUserId()
{
    EnsureCaches();
    Perform(IntField(reqCurrentUserId), false);
    return ReadText();
}

bool TOxQuilmarAPClientBroker::GetUserById(const QString& userId, TOxSSPQuilmarUserPublicRec& rec)
{
    return LookupUser(reqUserById, userId, rec);
}

bool TOxQuilmarAPClientBroker::GetUserByName(const QString& userName, TOxSSPQuilmarUserPublicRec& rec)
{
    return LookupUser(reqUserByName, userName, rec);
}

bool TOxQuilmarAPClientBroker::GetGroupById(const QString& groupId, TOxSSPQuilmarGroupRec& rec)
{
    return LookupGroup(reqGroupById, groupId, rec);
}

bool TOxQuilmarAPClientBroker::GetGroupByName(const QString& groupName, TOxSSPQuilmarGroupRec& rec)
{
    return LookupGroup(reqGroupByName, groupName, rec);
}

bool TOxQuilmarAPClientBroker::IsGroupMember(const QString& groupId, const QString& userId)
{
    bool member = false;
    if (RecallMembership(groupId, userId, member))
        return member;
    EnsureCaches();
    // KeepRecentInUse builds the same key to find the entry again, so both must change together:
    // group 17 and user 4 give "17,4".
    const QString key = groupId + u',' + userId;
    if (FCacheEnabled && FindCached(FMemberships.get(), key, [&](const TOxCacheEntry& entry) {
            member = entry.Member;
            NoteMembership(groupId, userId, member);
        }))
        return member;
    qint32 result = resOk;
    std::shared_ptr<const TOxCacheEntry> recalled;
    // Not found is no answer here but raises. A plain "not a member" is a normal result and is
    // cached and remembered like a positive one.
    if (!Ask(IntField(reqGroupMembership) + TextField(groupId) + TextField(userId), false, FLastMemberships, key,
            result, recalled))
        return recalled->Member;
    member = ReadField(1).startsWith('\x01');
    auto entry = std::make_unique<TOxCacheEntry>();
    entry->Member = member;
    Remember(FLastMemberships, key, *entry);
    if (FCacheEnabled)
        AddCached(FMemberships.get(), key, std::move(entry), [&] { NoteMembership(groupId, userId, member); });
    return member;
}

bool TOxQuilmarAPClientBroker::IsAdministrator(const QString& userId)
{
    if (userId.isEmpty())
        return false;
    return IsGroupMember(OxQuilmarAdministratorsGroupId, userId);
}

qint32 TOxQuilmarAPClientBroker::ForwardToken(const QByteArray& token, QByteArray& nextToken, QString& text)
{
    EnsureCaches();
    Perform(IntField(reqForwardToken) + Field(token), false);
    const qint32 status = ReadInt32Field();
    nextToken.clear();
    // The token field is present only with this status. Reading it in other cases would swallow
    // the text that follows; nextToken then stays empty.
    if (status == statusContinueNeeded)
        nextToken = ReadField(MaxTextLength);
    text = ReadText();
    return status;
}

// Runs inside Perform, while Request is waiting for its answer. Without an OnAuthenticate handler
// nothing is sent back.
void TOxQuilmarAPClientBroker::HandleServerCallback()
{
    if (ReadInt32Field() != resCallbackAuthenticate || !OnAuthenticate)
        return;
    const qint32 count = ReadInt32Field();
    QStringList strings;
    // A count of zero or less gives an empty list; one larger than the message holds ends in the
    // exception of ReadText.
    for (qint32 i = 0; i < count; ++i)
        strings << ReadText();
    QString line;
    OnAuthenticate(strings, line);
    const QByteArray reply = IntField(replyAuthentication) + TextField(line);
    FHandler->Write(reply.constData(), reply.size());
    FHandler->SendPacket();
}

// Brokers made this way use the monotonic clock and start with an empty host name, which must be
// set before they can connect to a chosen server.
void InstallQuilmarAPClientBrokerFactory()
{
    SetQuilmarAPClientBrokerFactory([] { return std::make_unique<TOxQuilmarAPClientBroker>(); });
}
