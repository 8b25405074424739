#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

// A shared library opened when the program first needs it rather than by the
// loader at every start: a process that never fetches a page or plays a sound
// saves mapping the library and everything it pulls in. Opened by the runtime
// name its package installs ("libcurl.so.4"), never by a development link, and
// never closed, since objects made by it may live until the process ends.
class TOxLazyLibrary {
public:
    // bind resolves the functions (Resolve) once the library is open.
    TOxLazyLibrary(const char* fileName, std::function<void(TOxLazyLibrary&)> bind);
    TOxLazyLibrary(const TOxLazyLibrary&) = delete;
    TOxLazyLibrary& operator=(const TOxLazyLibrary&) = delete;

    // Opens and binds on the first call, from any thread; later calls give
    // that outcome. False when the library or one of its functions is missing.
    bool Load();
    // "libcurl.so.4 could not be loaded: <the dynamic loader's reason>"; empty after a successful Load.
    QString ErrorText() const;

    template <typename TFunction> void Resolve(TFunction& function, const char* name)
    {
        function = reinterpret_cast<TFunction>(Symbol(name));
    }

    // For tests: from the next Load on, a library of this name is opened
    // under the other name; an empty replacement ends that.
    static void SubstituteForTests(const QByteArray& fileName, const QByteArray& replacement);

private:
    void* Symbol(const char* name);

    const QByteArray FFileName;
    const std::function<void(TOxLazyLibrary&)> FBind;
    mutable std::mutex FMutex;
    // The substitution round the outcome belongs to; a new round loads again.
    std::atomic<unsigned> FLoadedRound;
    std::atomic_bool FLoaded { false };
    void* FHandle = nullptr;
    QByteArray FOpenedName;
    QString FErrorText;
};
