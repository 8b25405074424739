/*
 * Opens a shared library at the first Load and lets a bind function fetch its symbols. The outcome
 * is cached under a round number, so later calls return without locking. A test substitution
 * raises the shared round, which makes every library object open again at its next Load.
 */
#include "OxLazyLibrary.h"

#include <QHash>

#include <dlfcn.h>

namespace {

// Differs from the starting round 0, so the first Load cannot take the cached path.
constexpr unsigned NotLoaded = ~0u;

std::mutex SubstitutesMutex;
std::atomic<unsigned> SubstituteRound { 0 };

QHash<QByteArray, QByteArray>& Substitutes()
{
    static QHash<QByteArray, QByteArray> substitutes;
    return substitutes;
}

QByteArray NameToOpen(const QByteArray& fileName)
{
    std::lock_guard lock(SubstitutesMutex);
    return Substitutes().value(fileName, fileName);
}

} // namespace

TOxLazyLibrary::TOxLazyLibrary(const char* fileName, std::function<void(TOxLazyLibrary&)> bind)
    : FFileName(fileName)
    , FBind(std::move(bind))
    , FLoadedRound(NotLoaded)
{
}

bool TOxLazyLibrary::Load()
{
    const unsigned round = SubstituteRound.load(std::memory_order_acquire);
    // A failure is cached as well: it is not tried again within the same round.
    if (FLoadedRound.load(std::memory_order_acquire) == round)
        return FLoaded.load(std::memory_order_relaxed);
    std::lock_guard lock(FMutex);
    if (FLoadedRound.load(std::memory_order_relaxed) == round)
        return FLoaded.load(std::memory_order_relaxed);
    FOpenedName = NameToOpen(FFileName);
    FErrorText.clear();
    FHandle = dlopen(FOpenedName.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!FHandle)
        FErrorText = QStringLiteral("%1 could not be loaded: %2")
                         .arg(QString::fromLocal8Bit(FOpenedName), QString::fromLocal8Bit(dlerror()));
    else
        FBind(*this);
    // FLoaded is written before the round is released, so a thread that sees the new round without
    // the lock also sees its result.
    FLoaded.store(FErrorText.isEmpty(), std::memory_order_relaxed);
    FLoadedRound.store(round, std::memory_order_release);
    return FErrorText.isEmpty();
}

QString TOxLazyLibrary::ErrorText() const
{
    std::lock_guard lock(FMutex);
    return FErrorText;
}

// Bind functions call this from inside Load, which already holds FMutex, so no lock is taken here.
// A missing symbol sets the error text, and that makes Load return false.
void* TOxLazyLibrary::Symbol(const char* name)
{
    void* symbol = FHandle ? dlsym(FHandle, name) : nullptr;
    // The first missing function is the one the user is told about.
    if (!symbol && FErrorText.isEmpty()) {
        const char* reason = dlerror();
        FErrorText = QStringLiteral("%1 could not be loaded: %2")
                         .arg(QString::fromLocal8Bit(FOpenedName),
                             reason ? QString::fromLocal8Bit(reason) : QString::fromLatin1(name));
    }
    return symbol;
}

void TOxLazyLibrary::SubstituteForTests(const QByteArray& fileName, const QByteArray& replacement)
{
    {
        std::lock_guard lock(SubstitutesMutex);
        if (replacement.isEmpty())
            Substitutes().remove(fileName);
        else
            Substitutes().insert(fileName, replacement);
    }
    // Raised after the table has changed, so a Load that sees the new round finds the new name.
    SubstituteRound.fetch_add(1, std::memory_order_release);
}
